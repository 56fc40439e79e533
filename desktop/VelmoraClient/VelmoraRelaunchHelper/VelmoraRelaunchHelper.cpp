// VelmoraRelaunchHelper PID ID...
// Waits until process PID has ended, then launches the applications with the
// given desktop-file ids in the order given, without waiting for one to
// start before the next, and quits.
//
// Exit status: 0 after launching (a launch that fails is logged, not
// reported); 1 with fewer than two arguments; 64 when PID is not a decimal
// process id.

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>
#include <vector>

#include "platform/base/SystemLog.h"
#include "platform/launch/DesktopLauncher.h"

namespace {

bool parseProcessId(const char* text, pid_t* pid) {
    if (!text || !*text) return false;
    long long value = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        value = value * 10 + (*p - '0');
        if (value > INT_MAX) return false;
    }
    if (value <= 0) return false;
    *pid = static_cast<pid_t>(value);
    return true;
}

// Returns once PID has ended. When PID was our parent and we have been
// re-parented meanwhile, or our parent was gone before we looked (parent id
// 1), it has ended already (its id may even be in use again), so nothing is
// waited for.
void waitForProcess(pid_t pid, pid_t parentAtStart) {
    int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0) return;  // already gone
    if (parentAtStart == 1 || (pid == parentAtStart && ::getppid() != pid)) {
        ::close(pidfd);
        return;
    }
    pollfd p{pidfd, POLLIN, 0};
    while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
    }
    ::close(pidfd);
}

void launchInOrder(const std::vector<std::string>& ids) {
    for (const auto& id : ids) {
        const auto launched = platform::launchDesktopApplication(id);
        if (!launched)
            platform::systemLogf(platform::SystemLogPriority::Warning, "relaunch: launching %s failed: %s", id.c_str(),
                                 launched.error().message.c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 1;
    const pid_t parentAtStart = ::getppid();
    pid_t pid = 0;
    if (!parseProcessId(argv[1], &pid)) {
        platform::systemLogf(platform::SystemLogPriority::Error, "relaunch: not a process id: %s", argv[1]);
        return 64;
    }
    waitForProcess(pid, parentAtStart);
    launchInOrder(std::vector<std::string>(argv + 2, argv + argc));
    return 0;
}
