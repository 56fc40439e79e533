// VelmoraRelaunchHelper PID ID...
// Waits until process PID has ended, then launches the applications with the
// given desktop-file ids in the order given, without waiting for one to
// start before the next, and quits.
//
// A PID that is not running (any more) is not waited for: the process that
// started the helper may have ended before the helper looked. That is said,
// and the applications are launched at once.
//
// Exit status: 0 when every application was launched; 1 when one could not
// be (each said on standard error and in the system log; the others are
// still launched), and 1 on a wrong command line: fewer than two arguments,
// or a PID that is not a decimal process id (said, with the usage).
// "--help" prints the usage (status 0).

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/SystemLog.h"
#include "platform/launch/DesktopLauncher.h"

namespace {

constexpr const char* kUsage =
    "usage: VelmoraRelaunchHelper PID DESKTOP-ID...\n"
    "  Waits until process PID has ended, then launches the applications with the\n"
    "  given desktop-file ids (\"com.korvex.VelmoraClient\" or with \".desktop\"),\n"
    "  in the order given, and quits. A PID not running is not waited for.\n"
    "Exit status: 0 every application was launched; 1 one could not be, or a wrong\n"
    "command line.\n";

// A wrong command line: WHAT is wrong and the usage on standard error; the
// status the helper has always given for it.
int usageError(const std::string& what) {
    std::fprintf(stderr, "VelmoraRelaunchHelper: %s\n%s", what.c_str(), kUsage);
    return 1;
}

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
    if (pidfd < 0) {
        std::fprintf(stderr, "VelmoraRelaunchHelper: process %d is not running: launching at once\n",
                     static_cast<int>(pid));
        return;
    }
    if (parentAtStart == 1 || (pid == parentAtStart && ::getppid() != pid)) {
        ::close(pidfd);
        return;
    }
    pollfd p{pidfd, POLLIN, 0};
    while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
    }
    ::close(pidfd);
}

// Launches every one of IDS; answers whether all were launched.
bool launchInOrder(const std::vector<std::string>& ids) {
    bool all = true;
    for (const auto& id : ids) {
        const auto launched = platform::launchDesktopApplication(id);
        if (launched) continue;
        all = false;
        std::fprintf(stderr, "VelmoraRelaunchHelper: could not launch %s: %s\n", id.c_str(),
                     launched.error().message.c_str());
        platform::systemLogf(platform::SystemLogPriority::Warning, "relaunch: launching %s failed: %s", id.c_str(),
                             launched.error().message.c_str());
    }
    return all;
}

}  // namespace

int main(int argc, char** argv) {
    const pid_t parentAtStart = ::getppid();
    if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc < 3) return usageError(argc < 2 ? "PID and a desktop id are needed" : "a desktop id is needed");
    pid_t pid = 0;
    if (!parseProcessId(argv[1], &pid)) {
        platform::systemLogf(platform::SystemLogPriority::Error, "relaunch: not a process id: %s", argv[1]);
        return usageError(std::string("not a process id: \"") + argv[1] + "\"");
    }
    waitForProcess(pid, parentAtStart);
    return launchInOrder(std::vector<std::string>(argv + 2, argv + argc)) ? 0 : 1;
}
