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
// - GLib's own worker thread ("gmain", which runs GLib's internal sources
//   with every signal blocked) runs each hook too: setThreadStartHook() hands
//   it to that thread's loop (starting the thread when GLib has not yet) and
//   waits (at most a second) until that thread has run it, once. GLib offers no public way to that
//   thread; its private table's worker-context entry, unchanged since GLib
//   2.32, is used, and only on GLib 2.32 or later.
// - The hook must be callable from many threads at once and must not throw.
// - When nothing changed, prepareCurrentThread() costs one atomic load and a
//   thread-local comparison; it neither throws nor allocates.

namespace platform {

using ThreadStartHook = void (*)();

void setThreadStartHook(ThreadStartHook hook);
void prepareCurrentThread();

}  // namespace platform
