#pragma once
// One hook that every thread the portable core starts (KX::RunLoop's
// workers) runs before its own work, so that a library above the core can
// prepare each thread (the crash handler gives it an alternate signal stack)
// without the core knowing that library.
//
// Guarantees:
// - prepareCurrentThread() runs the hook set at that moment at most once per
//   thread and setting: a worker started before the hook was set runs it
//   before its next job.
// - setThreadStartHook() may be called from any thread at any time; after
//   null is set no thread calls a hook any more. Only one hook is kept.
// - The hook must be callable from many threads at once and must not throw.
// - When nothing changed, prepareCurrentThread() costs one atomic load and a
//   thread-local comparison. Header only; nothing here throws or allocates.

#include <atomic>

namespace KX {

using ThreadStartHook = void (*)();

namespace detail {
inline std::atomic<ThreadStartHook> gThreadStartHook{nullptr};
// Raised by every setting, so that each thread runs the new hook once.
inline std::atomic<unsigned> gThreadStartGeneration{1};
inline thread_local unsigned tlsThreadStartGeneration = 0;
}  // namespace detail

inline void setThreadStartHook(ThreadStartHook hook) {
    detail::gThreadStartHook.store(hook, std::memory_order_release);
    detail::gThreadStartGeneration.fetch_add(1, std::memory_order_acq_rel);
}

inline void prepareCurrentThread() {
    const unsigned generation = detail::gThreadStartGeneration.load(std::memory_order_acquire);
    if (detail::tlsThreadStartGeneration == generation) return;
    detail::tlsThreadStartGeneration = generation;
    if (const ThreadStartHook hook = detail::gThreadStartHook.load(std::memory_order_acquire)) hook();
}

}  // namespace KX
