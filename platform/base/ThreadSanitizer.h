#pragma once
// The hand-overs of work between threads that ThreadSanitizer cannot see.
//
// GLib's locks (the queue of a GMainContext's sources among them) are futexes
// that ThreadSanitizer does not follow, so work a thread hands to a loop
// through them would read as racing with what that thread did before it
// posted, and a real race of the same shape would be lost among those false
// ones. The one place work crosses to a loop (platform::EventLoop) says so:
// the poster hands over the box that carries the work (handOver) before GLib
// has it, and the loop takes it over (takeOver) before the work runs or the
// box is freed. Everything the poster wrote before handOver is then seen as
// written before everything the loop does after takeOver, which is what GLib's
// locks guarantee.
//
// GLib's own bookkeeping of a loop's sources (its table of them, grown and
// shrunk by the poster's attach and by the loop) is kept under the same
// unseen lock. The poster's attach is ours: it runs inside an IgnoredScope, so
// GLib's memory touched there is not read as racing with the loop. So do the
// making and the cancelling of a file monitor (platform::FileMonitor): GIO
// hands the names it watches to its own worker thread, which reads the kernel's
// file events, under a lock of its own.
//
// Without ThreadSanitizer all of these are nothing. Any thread.

#if defined(__SANITIZE_THREAD__)
#define VELMORA_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VELMORA_THREAD_SANITIZER 1
#endif
#endif

#ifdef VELMORA_THREAD_SANITIZER
extern "C" {
void __tsan_acquire(void* address);
void __tsan_release(void* address);
void __tsan_ignore_thread_begin();
void __tsan_ignore_thread_end();
}
#endif

namespace platform::tsan {

#ifdef VELMORA_THREAD_SANITIZER
inline void handOver(void* box) { __tsan_release(box); }
inline void takeOver(void* box) { __tsan_acquire(box); }
struct IgnoredScope {
    IgnoredScope() { __tsan_ignore_thread_begin(); }
    ~IgnoredScope() { __tsan_ignore_thread_end(); }
    IgnoredScope(const IgnoredScope&) = delete;
    IgnoredScope& operator=(const IgnoredScope&) = delete;
};
#else
inline void handOver(void*) {}
inline void takeOver(void*) {}
struct IgnoredScope {
    IgnoredScope() {}
    ~IgnoredScope() {}
};
#endif

}  // namespace platform::tsan
