#pragma once
// Acting as another local user in a test: a forked child that drops to the
// unprivileged user "nobody" and does what a hostile neighbour would.
//
// Only a test run as root can do this; otherUserUnavailable() then tells why
// not, so the test can skip with that reason.

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>

namespace testsupport {

// Why this run cannot act as another user, or nothing when it can.
std::optional<std::string> otherUserUnavailable();

// The other user's ids.
uid_t otherUserId();
gid_t otherGroupId();

// Lets other users walk through (not list) the sandbox folder, so that a
// folder handed to them inside it is reachable.
void openSandboxForOtherUsers();

// Runs BODY in a child process as the other user and answers its exit
// status: BODY's answer, 126 when the child could not become that user, or
// -1 when it was killed (also after hanging for a generous while).
int runAsOtherUser(const std::function<int()>& body);

// Waits for child PID to end, killing it after a generous while; answers its
// exit status, or -1 when it did not exit normally. HUNG, when given, tells
// whether the child had to be killed.
int waitForChild(pid_t pid, bool* hung = nullptr);

}  // namespace testsupport
