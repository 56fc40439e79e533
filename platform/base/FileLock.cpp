/*
 * Takes an exclusive flock on a lock file in a fixed order: the folder is made if asked for and
 * then checked, the lock file is opened and checked, and only then is the lock tried until the
 * deadline. The first step that fails ends the attempt with its error. On success the descriptor
 * belongs to a FileLock, and closing it is what drops the lock.
 */
#include "platform/base/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>

#include "platform/base/AtomicFile.h"

namespace platform {
namespace {

Error lockError(FileLock::Code code, const std::string& what, const std::string& path) {
    return Error{FileLock::kErrorDomain, code, what + " " + path};
}

Error errnoError(FileLock::Code code, const std::string& what, const std::string& path, int error) {
    return lockError(code, what, path + ": " + std::strerror(error));
}

bool trustedOwner(uid_t owner) { return owner == ::geteuid() || owner == 0; }

// A refused folder: why, and what to do instead.
Error unsafeFolder(const std::string& dir, const std::string& why, const std::string& instead) {
    return Error{FileLock::kErrorDomain, FileLock::kUnsafeFolder,
                 "the folder " + dir + " " + why + ", so a lock there is not safe: " + instead};
}

// A folder nobody but its owner (and the caller's own group) can change.
Expected<void> checkFolder(const std::string& dir) {
    struct stat st {};
    // lstat looks at a symbolic link itself, not at the folder it names, so a link fails the
    // S_ISDIR test below.
    if (::lstat(dir.c_str(), &st) != 0) return errnoError(FileLock::kOpenFailed, "cannot inspect", dir, errno);
    if (!S_ISDIR(st.st_mode))
        return unsafeFolder(dir, "is a symbolic link or no folder at all", "use a real folder of your own");
    if (!trustedOwner(st.st_uid))
        return unsafeFolder(dir, "belongs to another user, who could remove or replace what is in it",
                            "use a folder of your own");
    // Group write counts only when the group is not the caller's effective one: mode 0770 passes
    // with the caller's own group and is refused with another, while 0777 is refused with either.
    const bool othersWrite = (st.st_mode & S_IWOTH) != 0 || ((st.st_mode & S_IWGRP) && st.st_gid != ::getegid());
    if (othersWrite)
        return unsafeFolder(dir, "may be changed by other users, who could remove or replace what is in it",
                            "use a folder only you can change (such as one made with mkdir -m 700)");
    return {};
}

// Where acquireFor(FILE) puts its lock.
std::string lockPathFor(const std::string& file) {
    const auto target = AtomicFile::finalTarget(file);
    return (target ? *target : file) + ".lock";
}

// Opens (or makes) the lock file under the rules of the header.
Expected<int> openLockFile(const std::string& path) {
    // O_NOFOLLOW turns a link at the end of the path into ELOOP, which gets its own message below.
    // O_CLOEXEC keeps a program started by this process from inheriting the descriptor and holding
    // the lock on.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
    if (fd < 0) {
        if (errno == ELOOP) return lockError(FileLock::kUnsafeLockFile, "lock file is a symbolic link:", path);
        return errnoError(FileLock::kOpenFailed, "cannot open lock", path, errno);
    }
    struct stat st {};
    std::string problem;
    // The tests use the descriptor, so they judge the file actually opened even if the path
    // changes meanwhile. A file of the caller's with mode 0644 is set to 0600 and passes; root's
    // file with that mode is refused for any other user.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        problem = "lock is not a regular file:";
    else if (!trustedOwner(st.st_uid))
        problem = "lock file of another user:";
    else if ((st.st_mode & 077) != 0 && (st.st_uid != ::geteuid() || ::fchmod(fd, 0600) != 0))
        problem = "lock file open to others:";
    if (problem.empty()) return fd;
    ::close(fd);
    return lockError(FileLock::kUnsafeLockFile, problem, path);
}

}  // namespace

Expected<FileLock> FileLock::acquireFor(const std::string& file, const Options& options) {
    return acquire(lockPathFor(file), options);
}

Expected<void> FileLock::checkFolderFor(const std::string& file) {
    const std::string dir = AtomicFile::folderOf(lockPathFor(file));
    struct stat st {};
    // Only a missing folder passes here; another lstat failure goes on to checkFolder, which meets
    // it again and reports it.
    if (::lstat(dir.c_str(), &st) != 0 && errno == ENOENT) return {};
    return checkFolder(dir);
}

Expected<FileLock> FileLock::acquire(const std::string& path, const Options& options) {
    const std::string dir = AtomicFile::folderOf(path);
    if (options.folderMode != 0 && !AtomicFile::makeFolders(dir, options.folderMode))
        return errnoError(kOpenFailed, "cannot make the folder of", path, errno);
    if (auto safe = checkFolder(dir); !safe) return safe.error();
    auto opened = openLockFile(path);
    if (!opened) return opened.error();
    const int fd = *opened;

    const auto deadline = std::chrono::steady_clock::now() + options.wait;
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        // The lock is tried before the clock is read, so a wait of zero still gets one attempt.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return FileLock(path, fd);
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) {
            // Saved first because close() may overwrite errno.
            const int error = errno;
            ::close(fd);
            return errnoError(kOpenFailed, "cannot lock", path, error);
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            ::close(fd);
            return lockError(kTimedOut, "another process holds the lock", path);
        }
        // The pause doubles from 1 ms through 32 and then stays at 50, cut to the time left so
        // that the last try falls close to the deadline.
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
}

FileLock::FileLock(FileLock&& other) noexcept : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        // The lock held so far is released before the other is taken over; the self-assignment
        // test keeps an object from closing its own descriptor.
        if (fd_ >= 0) ::close(fd_);
        path_ = std::move(other.path_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

FileLock::~FileLock() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace platform
