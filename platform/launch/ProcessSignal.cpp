/*
 * Reads what /proc tells about a process and signals one only after checking it. readProcFile()
 * supplies the status text from which aliveAndOurs() takes the state and the owner.
 * signalProcessIf() runs that check, then the caller's own, between opening a pidfd and sending
 * through it.
 */
#include "platform/launch/ProcessSignal.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

Error unreadable(const std::string& path, int error) {
    return Error{kLaunchErrorDomain, kLaunchProcUnreadable, "cannot read " + path + ": " + std::strerror(error)};
}

}  // namespace

// O_NOFOLLOW refuses a NAME that is itself a symbolic link, such as "exe". A read error after the
// opening ends the loop as the end of the file does, and the text so far is returned.
Expected<std::string> readProcFile(pid_t pid, const char* name, std::size_t limit) {
    const std::string path = "/proc/" + std::to_string(pid) + "/" + name;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return unreadable(path, errno);
    std::string out;
    char buf[4096];
    while (out.size() < limit) {
        const ssize_t n = ::read(fd, buf, std::min(sizeof buf, limit - out.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

namespace {

// Alive (not a zombie or dead) and owned by our real user.
bool aliveAndOurs(pid_t pid) {
    const auto status = readProcFile(pid, "status", 16384);
    if (!status) return false;
    // The leading newline ties the match to the start of a line; the 7 added below is the length
    // of "\nState:".
    const auto state = status->find("\nState:");
    if (state == std::string::npos) return false;
    const char* p = status->c_str() + state + 7;
    while (*p == ' ' || *p == '\t') ++p;
    if (*p == 'Z' || *p == 'X' || *p == 'x') return false;
    const auto uid = status->find("\nUid:");
    if (uid == std::string::npos) return false;
    const char* q = status->c_str() + uid + 5;
    char* end = nullptr;
    errno = 0;
    // The Uid line lists the real id first: from "\t1000\t1001" strtoul skips the tab, reads 1000
    // and stops at the next tab.
    const unsigned long realUid = std::strtoul(q, &end, 10);
    return end != q && errno == 0 && realUid == static_cast<unsigned long>(getuid());
}

}  // namespace

Expected<std::string> executableName(pid_t pid) {
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    if (pid <= 0) return unreadable(link, ESRCH);
    char target[PATH_MAX];
    // readlink() writes no terminating zero, so the string is built from the returned length.
    const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0) return unreadable(link, n < 0 ? errno : ENOENT);
    std::string path(target, static_cast<std::size_t>(n));
    // The kernel adds this mark once the file is unlinked: "/opt/tool (deleted)" gives "tool".
    const std::string deleted = " (deleted)";
    if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
        path.resize(path.size() - deleted.size());
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool signalProcessIf(pid_t pid, int signal, const std::function<bool(pid_t)>& belongs) {
    if (pid <= 0 || pid == getpid() || !belongs) return false;
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    // ENOSYS means a kernel without pidfds, and the plain id is used instead; on other errors
    // nothing is sent.
    if (pidfd < 0 && errno != ENOSYS) return false;  // gone, or not ours to see
    bool sent = false;
    if (aliveAndOurs(pid) && belongs(pid)) {
        if (pidfd >= 0)
            sent = syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0) == 0;
        else
            sent = ::kill(pid, signal) == 0;  // kernels without pidfds
    }
    if (pidfd >= 0) ::close(pidfd);
    return sent;
}

}  // namespace platform
