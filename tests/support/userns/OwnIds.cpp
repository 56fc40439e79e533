/*
 * Tries a plain unshare first and, if that fails, repeats it with a new user namespace whose id
 * maps it then writes through /proc.
 */
#include "tests/support/userns/OwnIds.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace testsupport::userns {

namespace {

bool writeProcFile(const char* path, const std::string& text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // The kernel takes an id map in one write, so a short write counts as failure.
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return ok;
}

}  // namespace

std::string unshareKeepingOwnIds(int flags) {
    if (::unshare(flags) == 0) return {};
    // Read before entering the user namespace, where unmapped ids read as the overflow id.
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | flags) != 0) return std::string("unshare: ") + std::strerror(errno);
    writeProcFile("/proc/self/setgroups", "deny");
    if (!writeProcFile("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1\n") ||
        !writeProcFile("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1\n"))
        return std::string("user namespace maps: ") + std::strerror(errno);
    return {};
}

}  // namespace testsupport::userns
