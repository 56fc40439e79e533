/*
 * Forks a child to run a function and turns the way it ended into one number, with -1 for any end
 * but an exit of its own.
 */
#include "tests/support/ForkedChild.h"

#include <unistd.h>

#include <chrono>
#include <csignal>

namespace testsupport {

platform::Expected<platform::Process> forkChild(const std::function<int()>& body) {
    const pid_t child = ::fork();
    if (child < 0) return platform::Error{platform::kProcessErrorDomain, platform::ProcessStartFailed, "cannot fork"};
    if (child == 0) {
        // Stays 125 when BODY throws, since the assignment is then not reached.
        int status = 125;
        try {
            status = body();
        } catch (...) {
        }
        ::_exit(status);
    }
    return platform::Process::adopt(child);
}

int waitForChild(platform::Process& child, bool* hung) {
    if (hung) *hung = false;
    // Generous: a hang fails the test instead of blocking the suite.
    auto status = child.waitFor(std::chrono::minutes(2));
    if (!status && status.error().code == platform::ProcessTimedOut) {
        if (hung) *hung = true;
        (void)child.signal(SIGKILL);
        (void)child.wait();
        // The child is reaped before this returns, so no zombie is left behind.
        return -1;
    }
    return status && !status->signaled ? status->code : -1;
}

int runInChild(const std::function<int()>& body, bool* hung) {
    // Cleared here too, as a failed fork skips waitForChild().
    if (hung) *hung = false;
    auto child = forkChild(body);
    return child ? waitForChild(*child, hung) : -1;
}

}  // namespace testsupport
