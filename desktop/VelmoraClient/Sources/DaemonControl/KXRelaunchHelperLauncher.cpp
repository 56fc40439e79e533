#include "desktop/VelmoraClient/Sources/DaemonControl/KXRelaunchHelperLauncher.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/base/AtomicFile.h"
#include "platform/base/Paths.h"
#include "platform/base/SystemLog.h"
#include "platform/process/Process.h"

namespace {

bool isPrivateFolder(const std::string& dir) {
    struct stat st {};
    return ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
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
    platform::LaunchOptions options;
    options.arguments = {copy, std::to_string(::getpid())};
    options.arguments.insert(options.arguments.end(), desktopIds.begin(), desktopIds.end());
    // Our environment, less the marks of the desktop file we were launched
    // from: the helper is not this application, and the process lookup must
    // not take it for this application while it waits.
    options.environmentChanges = {{"GIO_LAUNCHED_DESKTOP_FILE", std::nullopt},
                                  {"GIO_LAUNCHED_DESKTOP_FILE_PID", std::nullopt}};
    // The helper outlives this process: the launcher gives it none of our
    // descriptors (the service connection, locks, the display) beyond the
    // standard three.
    auto helper = platform::Process::start(options);
    // The start answers after the exec, so the running copy needs no name.
    ::unlink(copy.c_str());
    if (!helper) {
        platform::systemLogf(platform::SystemLogPriority::Error, "relaunch: starting the helper failed: %s",
                             helper.error().message.c_str());
        return false;
    }
    const pid_t pid = helper->release();
    if (helperPid) *helperPid = pid;
    return true;
}
