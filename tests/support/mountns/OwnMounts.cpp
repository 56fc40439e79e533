#include "tests/support/mountns/OwnMounts.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace testsupport::mountns {

namespace {

bool writeProcFile(const char* path, const std::string& text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return ok;
}

// A mount namespace alone when privileged (as root, or inside the user
// namespace another support library made); else one inside a user namespace
// that maps our own ids to themselves.
std::string unshareMounts() {
    if (::unshare(CLONE_NEWNS) == 0) return {};
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return std::string("unshare: ") + std::strerror(errno);
    writeProcFile("/proc/self/setgroups", "deny");
    if (!writeProcFile("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1\n") ||
        !writeProcFile("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1\n"))
        return std::string("user namespace maps: ") + std::strerror(errno);
    return {};
}

std::string enter() {
    std::string failure = unshareMounts();
    if (!failure.empty()) return "no mount namespace of the test's own: " + failure;
    // Nothing mounted here reaches the machine's own mounts.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("the mounts cannot be made private: ") + std::strerror(errno);
    return {};
}

// Entered during static initialisation, before any thread exists.
const std::string failure = enter();

}  // namespace

bool inOwnMounts(std::string* why) {
    if (why) *why = failure;
    return failure.empty();
}

}  // namespace testsupport::mountns
