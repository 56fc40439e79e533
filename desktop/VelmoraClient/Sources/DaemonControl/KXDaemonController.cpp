/*
 * Finds the sync service by connecting to its Unix socket and judging the peer's credentials, and
 * controls it by running a privileged tool. Each of the four service commands goes through
 * kx_makeDaemonPerform(), which first gets polkit's consent, stores the resulting form in auth_,
 * and then has the tool run with that form on its standard input. The order matters: without a
 * form in auth_ no tool run is built and the command fails. The lookups and messengers are static,
 * need no authorisation and share connectedSocketWithPath().
 */
#include "desktop/VelmoraClient/Sources/DaemonControl/KXDaemonController.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstring>

#include "desktop/KorvexMacToolkit/KXMessenger.h"
#include "platform/base/AtomicFile.h"
#include "platform/base/Paths.h"
#include "platform/base/SystemLog.h"
#include "platform/process/Process.h"

namespace {

constexpr const char* kDaemonName = "velmorad";
constexpr const char* kHelperToolName = "VelmoraDaemonHelper";

}  // namespace

KXHelperTask::~KXHelperTask() {
    if (standardInput >= 0) ::close(standardInput);
}

KXDaemonController::KXDaemonController() : KXDaemonController(Options{}) {}

KXDaemonController::KXDaemonController(Options options)
    : rightNames_{kKXRecoveryRightName}, options_(std::move(options)) {
    // Only what the caller left unset is filled in, so either the tool's path or the authority can
    // be replaced alone.
    if (options_.helperPath.empty()) options_.helperPath = auxiliaryExecutablePath(kHelperToolName);
    if (!options_.authority) options_.authority = platform::makePolkitAuthority();
}

KXDaemonController::~KXDaemonController() = default;

// Takes the folder from the /proc/self/exe link, so neither the working directory nor argv[0]
// matters. With the program at "/opt/v/bin/client" the last slash is at 10, giving "/opt/v/bin/"
// plus NAME. readlink() adds no NUL, hence the explicit length; if it fails, NAME comes back
// without a folder.
std::string KXDaemonController::auxiliaryExecutablePath(const std::string& name) {
    char buf[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return name;
    std::string self(buf, static_cast<size_t>(n));
    auto slash = self.find_last_of('/');
    return (slash == std::string::npos ? std::string(".") : self.substr(0, slash)) + "/" + name;
}

bool KXDaemonController::isDaemonRunning() { return daemonPID() > 0; }

int KXDaemonController::daemonPID() {
    const std::string path = platform::Paths::serviceSocketPath();
    const int fd = connectedSocketWithPath(path);
    if (fd < 0) return -1;
    ucred peer{};
    socklen_t length = sizeof peer;
    // For a connecting socket, Linux reports the credentials of the process that called listen(),
    // so this needs no exchange with the service.
    const bool known = ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && length == sizeof peer;
    ::close(fd);
    if (!known || peer.pid <= 0) return -1;
    // Only root, or the owner of the socket's folder, can have put a socket
    // there; a peer of any other user is not the service.
    struct stat folder {};
    const auto slash = path.find_last_of('/');
    // lstat() does not follow a symbolic link in the last component, so a link's own owner is
    // compared, not that of its target.
    if (slash == std::string::npos || ::lstat(path.substr(0, slash).c_str(), &folder) != 0) return -1;
    if (peer.uid != 0 && peer.uid != folder.st_uid) return -1;
    return peer.pid;
}

bool KXDaemonController::getDaemonPIDViaPs(int* pid) {
    int found = daemonPID();
    if (pid) *pid = found > 0 ? found : 0;
    return found > 0;
}

int KXDaemonController::connectedSocketWithPath(const std::string& path) {
    sockaddr_un address{};
    // The strict limit leaves room for the terminating NUL: with the 108-byte sun_path of Linux,
    // 107 characters is the longest path accepted. The NUL itself comes from the zeroed address.
    if (path.empty() || path.size() >= sizeof address.sun_path || path.find('\0') != std::string::npos) {
        errno = ENAMETOOLONG;
        return -1;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    // Non-blocking: a service that is alive but no longer accepts, with its
    // backlog full, makes the connection fail at once (EAGAIN) instead of
    // holding the calling thread, normally the main thread.
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    // Counts only the used part of the address, including the NUL: a 20-character path gives 2 +
    // 20 + 1 = 23.
    auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
    int rc;
    do {
        rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        // close() may change errno, and messenger() reports the reason for the failed connect()
        // from it.
        int saved = errno;
        ::close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

std::shared_ptr<KXMessenger> KXDaemonController::messenger() {
    int fd = connectedSocketWithPath(platform::Paths::serviceSocketPath());
    if (fd < 0) {
        // Saved first, because the logging call may overwrite errno before its arguments are used
        // up.
        int saved = errno;
        platform::systemLogf(platform::SystemLogPriority::Error, "Unable to connect to daemon: %d: %s", saved,
                             std::strerror(saved));
        return nullptr;
    }
    auto messenger = KXMessenger::create(fd, nullptr);
    if (!messenger) ::close(fd);  // create() leaves a descriptor it refused open
    return messenger;
}

std::shared_ptr<KXMessenger> KXDaemonController::debugMessenger() {
    int fd = connectedSocketWithPath(platform::Paths::homeDir() + "/com.korvex.velmorad.socket");
    auto messenger = KXMessenger::create(fd, nullptr);
    if (!messenger && fd >= 0) ::close(fd);
    return messenger;
}

bool KXDaemonController::startDaemon() { return kx_makeDaemonPerform("--launch"); }
bool KXDaemonController::stopDaemon() { return kx_makeDaemonPerform("--halt"); }
bool KXDaemonController::restartDaemon() { return kx_makeDaemonPerform("--relaunch"); }
bool KXDaemonController::resetDaemon() { return kx_makeDaemonPerform("--signal"); }

bool KXDaemonController::kx_makeDaemonPerform(const std::string& argument) {
    if (!kx_preauthorizeRights()) return false;
    int status = kx_runHelperTaskWithArguments({argument});
    if (status == 0) return true;
    platform::systemLogf(platform::SystemLogPriority::Error, "Helper task exited with status %ld.",
                         static_cast<long>(status));
    return false;
}

bool KXDaemonController::kx_preauthorizeRights() {
    assert(!rightNames_.empty() && "No rights to preauthorize!");
    // Dropped before anything can fail, so a refused command never leaves the form of an earlier
    // one for kx_helperTaskWithArguments() to use.
    auth_.reset();
    auto form = KXHelperAuthorizationForm::forCurrentProcess();
    if (!form) return false;
    platform::PolkitSubject self{form->pid, form->startTime, ::getuid()};
    for (const auto& right : rightNames_) {
        // The first right refused ends the loop with auth_ still empty; the form is stored only
        // once every right is granted.
        if (!options_.authority->checkAuthorization(self, right, true)) return false;
    }
    auth_ = form;
    return true;
}

std::unique_ptr<KXHelperTask> KXDaemonController::kx_helperTaskWithArguments(
    const std::vector<std::string>& arguments) {
    if (!auth_) return nullptr;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return nullptr;
    auto bytes = auth_->externalForm();
    // 32 bytes always fit the pipe's buffer, so writing before launch cannot block.
    bool written = platform::writeAll(fds[1], bytes.data(), bytes.size());
    ::close(fds[1]);
    if (!written) {
        ::close(fds[0]);
        return nullptr;
    }
    auto task = std::make_unique<KXHelperTask>();
    task->launchPath = options_.helperPath;
    task->arguments = arguments;
    // From here the task owns the reading end. The writing end is already closed, so the tool sees
    // end of file right after the 32 bytes.
    task->standardInput = fds[0];
    return task;
}

int KXDaemonController::kx_runHelperTaskWithArguments(const std::vector<std::string>& arguments) {
    auto task = kx_helperTaskWithArguments(arguments);
    if (!task) return 1;
    platform::LaunchOptions options;
    // The tool's path goes first, as its argv[0]; a halt thus becomes the tool's path followed by
    // "--halt".
    options.arguments = {task->launchPath};
    options.arguments.insert(options.arguments.end(), task->arguments.begin(), task->arguments.end());
    options.environment = std::vector<std::string>{};
    // The tool runs as root: none of this program's other descriptors
    // (service connections, files, sockets of the desktop) go with it; the
    // launcher passes only the three standard ones.
    options.standardInput = platform::ChildStream::descriptor(task->standardInput);
    // The task stays alive until this function returns, so its descriptor is open for the whole
    // run and closed afterwards.
    auto status = platform::Process::run(options);
    if (!status) {
        platform::systemLogf(platform::SystemLogPriority::Error, "Unable to start %s: %s", task->launchPath.c_str(),
                             status.error().message.c_str());
        return 1;
    }
    // An end by signal also becomes non-zero, for example 128 + 9 = 137 for SIGKILL, so
    // kx_makeDaemonPerform() counts it as failure.
    return status->shellStatus();
}
