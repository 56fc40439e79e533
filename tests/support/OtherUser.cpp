#include "tests/support/OtherUser.h"

#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "tests/support/TestEnvironment.h"

namespace testsupport {

namespace {
constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;
}  // namespace

std::optional<std::string> otherUserUnavailable() {
    if (::geteuid() != 0) return std::string("acting as another user needs root; this run is not root");
    return std::nullopt;
}

uid_t otherUserId() { return kNobody; }
gid_t otherGroupId() { return kNoGroup; }

void openSandboxForOtherUsers() { ::chmod(sandboxDir().c_str(), 0711); }

int waitForChild(pid_t pid, bool* hung) {
    if (hung) *hung = false;
    // Generous: a hang fails the test instead of blocking the suite.
    for (int i = 0; i < 60000; ++i) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    if (hung) *hung = true;
    return -1;
}

int runAsOtherUser(const std::function<int()>& body) {
    const pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNoGroup) != 0 || ::setuid(kNobody) != 0) ::_exit(126);
        ::_exit(body());
    }
    return waitForChild(child);
}

}  // namespace testsupport
