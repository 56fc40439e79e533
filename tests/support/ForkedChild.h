#pragma once
// The one way a test runs code of its own in another process: a child forked
// from this program that runs BODY and ends with BODY's answer as its exit
// status. Anything that starts a program uses platform::Process instead; a
// forked child is only for what a program cannot do:
//   - run this program's own code in a second process (a writer killed at a
//     stage hook, a second user of a lock or a settings file, a process that
//     is gone by the time the test looks at its id);
//   - change the child before it runs a program in a way the launcher does
//     not offer: drop to another user, or put the child's own process id in
//     its environment (as a desktop launch does).
//
// Guarantees:
// - The child runs BODY on a copy of the calling thread alone, then _exit()s
//   with its answer: no destructor or exit handler of the parent runs in it.
//   An exception out of BODY ends it with status 125. BODY must not wait on
//   anything another thread of this process holds (they do not exist there).
// - The answer holds the child by a pidfd (platform::Process::adopt): waited
//   for, signalled, and killed and reaped when dropped, never another process
//   that reused the id.

#include <functional>

#include "platform/base/Expected.h"
#include "platform/process/Process.h"

namespace testsupport {

platform::Expected<platform::Process> forkChild(const std::function<int()>& body);

// Waits for CHILD to end, killing it after a generous while; answers its exit
// status, or -1 when it did not exit by itself. HUNG, when given, tells
// whether the child had to be killed (a test reports that as a hang).
int waitForChild(platform::Process& child, bool* hung = nullptr);

// BODY's exit status in a forked child (see forkChild() and waitForChild()),
// or -1 when it was killed or could not be started.
int runInChild(const std::function<int()>& body, bool* hung = nullptr);

}  // namespace testsupport
