#pragma once
// An exclusive lock between processes, and between threads, over a lock file:
// what a read-change-write of a file we own takes (the file itself is
// replaced with AtomicFile, so readers of it need no lock at all).
//
// Guarantees:
// - At most one FileLock on a lock file is held at any time, across processes
//   and threads (an flock on a descriptor of its own). The system drops it
//   when the holder releases it or dies.
// - acquire() waits at most the time asked for, then fails cleanly with
//   kTimedOut: a holder that never lets go cannot stall a caller for ever.
//   (It polls; it starts no thread and takes no signal.)
// - Not recursive: a second acquire() of a lock already held, also in the
//   same thread, waits like any other.
//
// Rules that keep one user from taking over, breaking or removing another's
// lock (a lock file is never shared between users):
// - The lock file sits in a folder that only its owner can change: a real
//   folder (not a symbolic link) owned by the caller (effective user) or by
//   root, and writable by nobody else (the caller's own group aside). So no
//   other user can remove the lock file, or put one of their own in its
//   place. A folder that breaks the rule is refused (kUnsafeFolder, whose
//   message says why and what to do instead) and left as it is.
// - The lock file is opened without following a symbolic link and without
//   waiting on a FIFO. It must be a regular file owned by the caller or by
//   root, with no access for group or others, so nobody else can even open
//   it, let alone hold it. A missing lock file is made with mode 0600. The
//   caller's own lock file with a looser mode (made by an earlier version) is
//   tightened to 0600; one owned by someone else is refused (kUnsafeLockFile)
//   and never changed.
// - A lock file is never removed: removing one that another process holds
//   would let two holders in.
// Put the lock of per-user data in the user's own folder, and the lock of a
// machine-wide file in a folder only root can change (beside the file).
//
// Thread use: any thread; a FileLock object itself belongs to one thread at
// a time. Nothing throws.

#include <sys/types.h>

#include <chrono>
#include <string>

#include "platform/base/Expected.h"

namespace platform {

class FileLock {
public:
    static constexpr const char* kErrorDomain = "platform.FileLock";
    enum Code {
        kOpenFailed = 1,      // the lock file (or its folder) could not be made or opened
        kUnsafeFolder = 2,    // the folder breaks the rules above
        kUnsafeLockFile = 3,  // the lock file breaks the rules above
        kTimedOut = 4,        // another holder kept it for the whole wait
    };
    // What acquire() waits for a lock held elsewhere unless told otherwise.
    static constexpr std::chrono::milliseconds kDefaultWait{5000};

    struct Options {
        std::chrono::milliseconds wait = kDefaultWait;
        // A missing folder is made with this mode; 0: it must exist.
        mode_t folderMode = 0;
    };

    // Takes the lock on the file at PATH, waiting at most OPTIONS.wait.
    static Expected<FileLock> acquire(const std::string& path, const Options& options);
    static Expected<FileLock> acquire(const std::string& path) { return acquire(path, Options{}); }
    // The lock of a read-change-write of FILE: "<file>.lock" beside the file
    // a write with AtomicFile's followLinks replaces (the end of FILE's chain
    // of symbolic links), so that a program writing through a link and one
    // writing its file take one lock. FILE itself when the chain cannot be
    // read.
    static Expected<FileLock> acquireFor(const std::string& file, const Options& options);
    // Whether acquireFor(FILE) would take its lock in a folder the rules above
    // allow, found without making or changing anything: kUnsafeFolder (its
    // message says why, and what to do instead) when it would be refused; a
    // folder that does not exist yet passes (it would be made the caller's).
    static Expected<void> checkFolderFor(const std::string& file);

    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    // Releases the lock.
    ~FileLock();

    const std::string& path() const { return path_; }

private:
    FileLock(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}

    std::string path_;
    int fd_ = -1;
};

}  // namespace platform
