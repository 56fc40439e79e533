/*
 * Mounts a tmpfs on a folder and ties it to an object, which exists only after the mount succeeded
 * and unmounts it when destroyed. Filling writes one file through an ordinary descriptor, while
 * the read-only switch remounts the folder by its path.
 */
#include "tests/support/ScratchMount.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace testsupport {

std::unique_ptr<ScratchMount> ScratchMount::make(const std::string& folder, size_t bytes, std::string& whyNot) {
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
    if (::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        if (errno == EPERM && ::geteuid() != 0)
            whyNot =
                "mounting a small file system needs root (or a mount namespace of the test's own); this run "
                "has neither";
        else
            whyNot = std::string("mounting a tmpfs is not allowed here: ") + std::strerror(errno);
        return nullptr;
    }
    return std::unique_ptr<ScratchMount>(new ScratchMount(folder));
}

ScratchMount::~ScratchMount() {
    // A plain unmount fails while a file inside is open. The lazy one then detaches the folder at
    // once and leaves the kernel to finish when the last user is gone.
    if (::umount2(folder_.c_str(), 0) != 0) ::umount2(folder_.c_str(), MNT_DETACH);
}

bool ScratchMount::makeReadOnly() {
    // A remount sets the flags afresh, so nosuid and nodev are repeated to keep them.
    return ::mount(nullptr, folder_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) == 0;
}

bool ScratchMount::fill(const std::string& file, size_t spare) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const std::vector<char> block(4096, 'F');
    for (;;) {
        struct statvfs info {};
        if (::fstatvfs(fd, &info) != 0) break;
        const unsigned long long left = static_cast<unsigned long long>(info.f_bavail) * info.f_frsize;
        if (left <= spare) break;
        // With 8192 bytes left and SPARE 6000 this writes 2192 bytes, not a full block. The check
        // above keeps the subtraction from wrapping below zero.
        const size_t part = left - spare < block.size() ? static_cast<size_t>(left - spare) : block.size();
        if (::write(fd, block.data(), part) <= 0) break;
    }
    return ::close(fd) == 0;
}

}  // namespace testsupport
