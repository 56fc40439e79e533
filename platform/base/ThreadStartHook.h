#pragma once
// One hook that every thread the platform layer starts runs before its own
// work (platform::Thread, the task queues' pool threads), so that a library
// above this layer can prepare each thread (the crash handler gives it an
// alternate signal stack) without this layer knowing that library.
//
// Guarantees:
// - prepareCurrentThread() runs the hook set at that moment at most once per
//   thread and setting: a thread started before the hook was set runs it the
//   next time it calls prepareCurrentThread(). Pool threads call it before
//   every task, platform::Thread when it starts.
// - setThreadStartHook() may be called from any thread at any time; after
//   null is set no thread calls a hook any more. Only one hook is kept: a
//   second setting replaces the first.
// - The hook must be callable from many threads at once and must not throw.
// - When nothing changed, prepareCurrentThread() costs one atomic load and a
//   thread-local comparison. Nothing here throws or allocates.

namespace platform {

using ThreadStartHook = void (*)();

void setThreadStartHook(ThreadStartHook hook);
void prepareCurrentThread();

}  // namespace platform
