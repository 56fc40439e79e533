#pragma once
// A person's cancel of a command-line tool that talks to a watch: Ctrl-C
// (SIGINT) or SIGTERM. The one way our WebDAV and music tools take it.
//
// Guarantees:
// - From installCancelSignals() on, the first of those signals prints
//   "cancelling..." on the standard output at once, sets the flag that
//   cancelRequested(), pollCancel() and cancelFlag() read, and marks the
//   HTTP client quitting (KXHTTPClientQuitting): what is on the wire then,
//   and every request made after it (a session's close, a tear-down's), gets
//   kKXHTTPClientQuitGrace and is then abandoned. So a cancelled tool ends
//   within about three seconds whatever the watch does (stopped, silent); a
//   watch that answers lets the cancel end cleanly within that grace. Later
//   signals do nothing more, and the process is never ended by them.
// - The handler does only async-signal-safe work: one write(2), the flag, an
//   atomic store. The flag is a lock-free atomic: the signal may be taken by
//   any of the tool's threads, and the flag is read by the others.
// - SIGPIPE is ignored: a reader gone fails the write instead of ending the tool.
// Call installCancelSignals() on the main thread before any thread starts;
// the readers from any thread. Nothing throws.

#include <atomic>
#include <csignal>

#include "common/ClientCommon/Util/Task.h"

namespace tools {

// The exit status of a run a person cancelled.
inline constexpr int kExitCancelled = 130;

void installCancelSignals();
// True once a cancel came.
bool cancelRequested();
// CANCEL once a cancel came, else CONTINUE: a request's cancellation callback.
KX::CancellationResult pollCancel();
// The flag itself, for a reader that takes one (non-zero once a cancel came).
const std::atomic<int>* cancelFlag();

}  // namespace tools
