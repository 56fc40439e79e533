#include "desktop/VelmoraClient/Sources/DaemonControl/KXRelaunchHelperLauncher.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/base/AtomicFile.h"
#include "platform/base/Paths.h"
#include "platform/base/SystemLog.h"

extern char** environ;

namespace {

bool isPrivateFolder(const std::string& dir) {
    struct stat st {};
    return ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & 077) == 0;
}

bool copyWhole(int from, int to) {
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(from, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        if (!platform::writeAll(to, buf, static_cast<size_t>(n))) return false;
    }
}

}  // namespace

std::string KXRelaunchHelperLauncher::makePrivateCopy(const std::string& helperPath) {
    const std::string dir = platform::Paths::runtimeDir();
    if (!platform::Paths::ensureDirectory(dir, 0700) || !isPrivateFolder(dir)) {
        platform::systemLogf(platform::SystemLogPriority::Error, "relaunch: %s is not a private folder", dir.c_str());
        return {};
    }
    int from = ::open(helperPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (from < 0) return {};
    std::string copy = dir + "/VelmoraRelaunchHelper-XXXXXX";
    int to = ::mkostemp(copy.data(), O_CLOEXEC);  // new file, 0600, never an existing one
    bool ok = to >= 0 && copyWhole(from, to) && ::fchmod(to, 0700) == 0 && ::fsync(to) == 0;
    ::close(from);
    if (to >= 0 && ::close(to) != 0) ok = false;
    if (!ok) {
        if (to >= 0) ::unlink(copy.c_str());
        platform::systemLogf(platform::SystemLogPriority::Error, "relaunch: copying %s failed", helperPath.c_str());
        return {};
    }
    return copy;
}

bool KXRelaunchHelperLauncher::launch(const std::string& helperPath, const std::vector<std::string>& desktopIds,
                                      pid_t* helperPid) {
    const std::string copy = makePrivateCopy(helperPath);
    return !copy.empty() && startCopy(copy, desktopIds, helperPid);
}

bool KXRelaunchHelperLauncher::startCopy(const std::string& copy, const std::vector<std::string>& desktopIds,
                                         pid_t* helperPid) {
    std::vector<std::string> args = {copy, std::to_string(::getpid())};
    args.insert(args.end(), desktopIds.begin(), desktopIds.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Our environment, less the marks of the desktop file we were launched
    // from: the helper is not this application, and the process lookup must
    // not take it for this application while it waits.
    std::vector<char*> envp;
    for (char** e = environ; *e; ++e) {
        if (std::strncmp(*e, "GIO_LAUNCHED_DESKTOP_FILE=", 26) == 0 ||
            std::strncmp(*e, "GIO_LAUNCHED_DESKTOP_FILE_PID=", 30) == 0)
            continue;
        envp.push_back(*e);
    }
    envp.push_back(nullptr);
    // The helper outlives this process: it must not keep its descriptors
    // (the service connection, locks, the display) open after it.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, copy.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns after the exec, so the running copy needs no name.
    ::unlink(copy.c_str());
    if (rc != 0) {
        platform::systemLogf(platform::SystemLogPriority::Error, "relaunch: starting the helper failed: %s",
                             std::strerror(rc));
        return false;
    }
    if (helperPid) *helperPid = pid;
    return true;
}
