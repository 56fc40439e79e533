#pragma once
// The hand-over of work to a loop, told to ThreadSanitizer, which cannot see it.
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
// locks guarantee. (What GLib does with its own memory, there and elsewhere,
// ThreadSanitizer is told to leave alone: scripts/tsan.sh.)
//
// Without ThreadSanitizer both are nothing. Any thread.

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
}
#endif

namespace platform::tsan {

#ifdef VELMORA_THREAD_SANITIZER
inline void handOver(void* box) { __tsan_release(box); }
inline void takeOver(void* box) { __tsan_acquire(box); }
#else
inline void handOver(void*) {}
inline void takeOver(void*) {}
#endif

}  // namespace platform::tsan
