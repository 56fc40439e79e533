/*
 * Replaces or creates a file by filling a temporary file beside it and then moving that over the
 * target name. Writer::open settles the target, its folder and mode before the temporary file
 * exists; append fills it; commit flushes and closes it and hands it to putInPlace, which publish
 * also uses for a file that is already whole. Errors travel as Expected values built from errno,
 * so errno is saved before any cleanup call. Calls share only the stage hook.
 */
#include "platform/base/AtomicFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace platform {

bool writeAll(int fd, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        // A zero return sets no errno, so one is supplied for callers that report it, and the loop
        // cannot spin without progress.
        if (n == 0) {
            errno = EIO;
            return false;
        }
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace platform

namespace platform::AtomicFile {
namespace {

std::atomic<testing::StageHook> stageHook{nullptr};

void reach(testing::Stage stage, const std::string& temporary) {
    // Loaded once into a local, so a concurrent setStageHook(nullptr) cannot clear it between the
    // test and the call.
    if (const auto hook = stageHook.load()) hook(stage, temporary);
}

Error failure(Code code, const std::string& what, const std::string& path, int error) {
    return Error{kErrorDomain, code, what + " " + path + ": " + std::strerror(error)};
}

std::string baseName(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

constexpr const char* kTemporaryInfix = ".tmp-";
// Used both to build the mkostemp template, which must end in six X's, and to recognise leftovers,
// so the two stay in step.
constexpr std::size_t kTemporaryRandomLength = 6;

// Removes what writers of PATH that died left: "<name>.tmp-XXXXXX" of this
// user, and the fixed "<name>.tmp" that earlier versions used.
void removeLeftovers(const std::string& path) {
    const std::string dir = folderOf(path);
    const std::string prefix = baseName(path) + kTemporaryInfix;
    const std::string older = baseName(path) + ".tmp";
    DIR* folder = ::opendir(dir.c_str());
    if (!folder) return;
    while (const dirent* entry = ::readdir(folder)) {
        const std::string name = entry->d_name;
        // The exact length keeps similar names out: for "settings.xml" the prefix has 17
        // characters, so only names of 23 match, and "settings.xml.tmp-backup1" with 24 stays.
        const bool ours = name == older || (name.size() == prefix.size() + kTemporaryRandomLength &&
                                            name.compare(0, prefix.size(), prefix) == 0);
        if (!ours) continue;
        struct stat st {};
        const std::string leftover = dir + "/" + name;
        // lstat judges the entry itself, so a symbolic link with a matching name is left alone
        // whatever it points to.
        if (::lstat(leftover.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid())
            ::unlink(leftover.c_str());
    }
    ::closedir(folder);
}

// Moves TEMPORARY to PATH without ever replacing a file there.
int moveWithoutReplacing(const std::string& temporary, const std::string& path) {
    if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) return 0;
    // Only these two errors mean the flag is unsupported. Any other, EEXIST included, goes back
    // with errno intact, which putInPlace and moveAside read.
    if (errno != EINVAL && errno != ENOSYS) return -1;
    // A file system without the flag: a hard link never replaces either.
    if (::link(temporary.c_str(), path.c_str()) != 0) return -1;
    ::unlink(temporary.c_str());
    // The result of unlink is not checked: the content already stands under PATH, and a temporary
    // name that stays is just a second link to it.
    return 0;
}

// Flushing a file does not flush its directory entry, so the rename needs this separate fsync.
// PATH serves only the error text.
Expected<void> syncFolder(const std::string& dir, const std::string& path) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return failure(kSyncFailed, "cannot open the folder of", path, errno);
    // Some file systems cannot sync a folder (EINVAL); their renames are as durable as they get.
    const bool ok = ::fsync(fd) == 0 || errno == EINVAL;
    const int error = errno;
    ::close(fd);
    if (!ok) return failure(kSyncFailed, "cannot sync the folder of", path, error);
    return {};
}

// TEMPORARY, written and synced, takes PATH's place; then the folder is synced.
Expected<void> putInPlace(const std::string& temporary, const std::string& path, bool noReplace) {
    reach(testing::Stage::Written, temporary);
    const int moved = noReplace ? moveWithoutReplacing(temporary, path) : ::rename(temporary.c_str(), path.c_str());
    if (moved != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        if (error == EEXIST) return failure(kExists, "will not replace", path, error);
        return failure(kRenameFailed, "cannot replace", path, error);
    }
    reach(testing::Stage::Renamed, temporary);
    // A failure here comes after the rename and does not undo it; there is no temporary file left
    // to remove.
    if (auto synced = syncFolder(folderOf(path), path); !synced) return synced;
    reach(testing::Stage::FolderSynced, temporary);
    return {};
}

}  // namespace

// Works on the text alone: "a/b" gives "a", "/x" gives "/", and "x" gives ".".
std::string folderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

bool makeFolders(const std::string& dir, mode_t mode) {
    if (dir.empty()) return false;
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    const auto slash = dir.find_last_of('/');
    // Parents are made first, by recursion that ends at an existing folder, at the root, or at a
    // relative name without a slash.
    if (slash != std::string::npos && slash > 0 && !makeFolders(dir.substr(0, slash), mode)) return false;
    // EEXIST is tolerated because another process may have made the folder since the stat above;
    // the last stat decides whether it really is one.
    if (::mkdir(dir.c_str(), mode) != 0 && errno != EEXIST) return false;
    return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

Expected<std::string> finalTarget(const std::string& path) {
    std::string current = path;
    // Runs up to kMaxLinks + 1 times: after 40 links are followed, one more look is needed to see
    // that the result is no link.
    for (int links = 0; links <= kMaxLinks; ++links) {
        struct stat st {};
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
        char target[PATH_MAX];
        const ssize_t length = ::readlink(current.c_str(), target, sizeof target);
        // readlink cuts long targets silently and adds no terminator, so a completely filled
        // buffer counts as too long.
        if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target)
            return failure(kRenameFailed, "cannot read the link", current, length < 0 ? errno : ENAMETOOLONG);
        const std::string text(target, static_cast<std::size_t>(length));
        // A relative target counts from the link's own folder: "/etc/app/conf" pointing to
        // "../shared/conf" becomes "/etc/app/../shared/conf".
        current = text.front() == '/' ? text : folderOf(current) + "/" + text;
    }
    return failure(kRenameFailed, "too many links to follow from", path, ELOOP);
}

Expected<Writer> Writer::open(const std::string& given, const Options& options) {
    std::string path = given;
    if (options.followLinks) {
        auto target = finalTarget(given);
        if (!target) return target.error();
        path = std::move(*target);
    }
    // Taken after links are resolved, so the temporary file lands in the final target's folder and
    // the rename stays within one directory.
    const std::string dir = folderOf(path);
    if (options.folderMode != 0 && !makeFolders(dir, options.folderMode))
        return failure(kFolderFailed, "cannot make the folder of", path, errno);

    struct stat old {};
    const bool exists = ::lstat(path.c_str(), &old) == 0;
    // An early answer that saves the work of writing. A file that appears later is caught by
    // moveWithoutReplacing at commit.
    if (options.noReplace && exists) return failure(kExists, "will not replace", path, EEXIST);
    mode_t mode = options.mode & 07777;
    const struct stat* owner = nullptr;
    // Only a regular file passes on its mode; lstat on a symbolic link would report the link's own
    // permission bits.
    if (exists && options.keepExistingModeAndOwner && S_ISREG(old.st_mode)) {
        mode = old.st_mode & 07777;
        if (::geteuid() == 0 && (old.st_uid != 0 || old.st_gid != 0)) owner = &old;
    }
    if (options.clearLeftovers) removeLeftovers(path);

    std::string temporary = path + kTemporaryInfix + std::string(kTemporaryRandomLength, 'X');
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return failure(kWriteFailed, "cannot make a temporary file for", path, errno);
    // From here on the writer owns the file and removes it on failure.
    Writer writer(path, std::move(temporary), fd, options.noReplace);
    // mkostemp creates the file with mode 0600; fchmod sets the wanted bits regardless of the
    // umask. On failure the local writer's destructor closes and removes the file.
    if (::fchmod(fd, mode) != 0 || (owner && ::fchown(fd, owner->st_uid, owner->st_gid) != 0))
        return failure(kWriteFailed, "cannot set the mode of", writer.temporary_, errno);
    return Expected<Writer>(std::move(writer));
}

Writer::Writer(std::string path, std::string temporary, int fd, bool noReplace)
    : path_(std::move(path)), temporary_(std::move(temporary)), fd_(fd), noReplace_(noReplace) {}

Writer::Writer(Writer&& other) noexcept
    : path_(std::move(other.path_)),
      temporary_(std::move(other.temporary_)),
      fd_(other.fd_),
      noReplace_(other.noReplace_),
      done_(other.done_) {
    // The moved-from writer must neither close the descriptor nor unlink the file, both of which
    // now belong to the new one.
    other.fd_ = -1;
    other.done_ = true;
}

Writer::~Writer() {
    if (fd_ >= 0) ::close(fd_);
    if (!done_) ::unlink(temporary_.c_str());
}

// After an error the temporary file may hold part of BYTES, and the writer does not remember the
// failure. Drop it then, as write() does, instead of calling commit().
Expected<void> Writer::append(std::string_view bytes) {
    if (done_ || fd_ < 0) return failure(kWriteFailed, "cannot write", temporary_, EBADF);
    if (!writeAll(fd_, bytes.data(), bytes.size())) return failure(kWriteFailed, "cannot write", temporary_, errno);
    return {};
}

Expected<void> Writer::commit() {
    if (done_ || fd_ < 0) return failure(kWriteFailed, "cannot finish", path_, EBADF);
    bool ok = ::fsync(fd_) == 0;
    int error = errno;
    // close comes first in the expression so that it runs even when fsync failed.
    ok = (::close(fd_) == 0) && ok;
    if (!ok && error == 0) error = errno;
    // Cleared so the destructor does not close a number the system may have given to another file
    // since.
    fd_ = -1;
    // From here on the writer is finished, whatever the outcome; a failure
    // takes its temporary file away at once.
    done_ = true;
    if (!ok) {
        ::unlink(temporary_.c_str());
        return failure(kWriteFailed, "cannot write", temporary_, error);
    }
    return putInPlace(temporary_, path_, noReplace_);
}

// FILE must already be complete, as only its mode and durability are settled here. O_NOFOLLOW
// makes a symbolic link at FILE fail to open, and every failure removes the name FILE.
Expected<void> publish(const std::string& file, const std::string& path, const Options& options) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    int error = errno;
    bool ok = fd >= 0 && ::fchmod(fd, options.mode) == 0 && ::fsync(fd) == 0;
    if (fd >= 0) {
        error = errno;
        ok = (::close(fd) == 0) && ok;
    }
    if (!ok) {
        ::unlink(file.c_str());
        return failure(kWriteFailed, "cannot sync", file, error);
    }
    return putInPlace(file, path, options.noReplace);
}

Expected<std::string> moveAside(const std::string& path, const std::string& aside) {
    constexpr int kNames = 1000;
    for (int attempt = 0; attempt < kNames; ++attempt) {
        std::string name = attempt == 0 ? aside : aside + "-" + std::to_string(attempt);
        if (moveWithoutReplacing(path, name) == 0) return name;
        // Only a taken name is worth another try. With ASIDE "x.bad" the names run from "x.bad"
        // and "x.bad-1" to "x.bad-999".
        if (errno != EEXIST) return failure(kRenameFailed, "cannot move aside", path, errno);
    }
    return failure(kRenameFailed, "no free name to move aside", path, EEXIST);
}

Expected<void> write(const std::string& path, std::string_view bytes, const Options& options) {
    auto writer = Writer::open(path, options);
    if (!writer) return writer.error();
    // Returning early destroys the uncommitted writer, which removes the temporary file.
    if (auto appended = writer->append(bytes); !appended) return appended;
    return writer->commit();
}

namespace testing {
void setStageHook(StageHook hook) { stageHook.store(hook); }
}  // namespace testing

}  // namespace platform::AtomicFile
