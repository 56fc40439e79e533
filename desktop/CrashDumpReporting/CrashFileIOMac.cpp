/*
 * Carries out the crash store's file operations with POSIX calls and reports failure as a false
 * result. Reads and copies start at openRegular, which vets the file it has opened; new content
 * goes out through the platform's atomic writer. Removal walks folders relative to open
 * descriptors, so it does not resolve full paths again on the way down. The log generator at the
 * end gives its base class the real user's id and the service log folder.
 */
#include "desktop/CrashDumpReporting/CrashFileIOMac.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string_view>

#include <boost/date_time/posix_time/posix_time.hpp>

#include "platform/base/AtomicFile.h"
#include "platform/base/Paths.h"

namespace {

constexpr mode_t kFileMode = 0600;
constexpr mode_t kFolderMode = 0700;

// A regular file opened for reading without following a link and without
// blocking on a FIFO; -1 otherwise.
int openRegular(const std::string& path, struct stat& info) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    // Tests the opened file, not the path, so a name that changes after the open cannot alter what
    // was checked.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads exactly size bytes, going on after short reads and interruptions. An end of file before
// that is a failure, so a file that shrank is refused; size 0 succeeds without a read.
bool readAll(int fd, char* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Deletes depth first, as a folder must be empty before it can go. The parent is an open folder or
// AT_FDCWD, and a name that is already gone counts as success. Each level of nesting keeps one
// descriptor open.
bool removeTree(int parent, const char* name) {
    struct stat info;
    if (::fstatat(parent, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
    if (!S_ISDIR(info.st_mode)) return ::unlinkat(parent, name, 0) == 0;
    // O_NOFOLLOW matters again here: the entry may have become a link since fstatat looked at it.
    const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    // On success the stream owns fd and closedir closes it; only after a failure must it be closed
    // by hand.
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return false;
    }
    bool ok = true;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view child(entry->d_name);
        if (child == "." || child == "..") continue;
        // The call stands before "&& ok" so that one failed child does not keep its siblings from
        // being removed.
        ok = removeTree(::dirfd(dir), entry->d_name) && ok;
    }
    ::closedir(dir);
    return ::unlinkat(parent, name, AT_REMOVEDIR) == 0 && ok;
}

}  // namespace

// The names come out in byte order, since readdir promises none. The caller's vector is replaced
// only on success.
bool CrashFileIOMac::getDirectoryList(const std::string& folder, std::vector<std::string>& names) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return false;
    std::vector<std::string> found;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name(entry->d_name);
        if (name != "." && name != "..") found.emplace_back(name);
    }
    ::closedir(dir);
    std::sort(found.begin(), found.end());
    names.swap(found);
    return true;
}

// lstat looks at the entry itself, so a link counts as existing even when its target is missing.
bool CrashFileIOMac::isItemExists(const std::string& path) {
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0;
}

// A plain rename: an existing file at the target is replaced, and a move to another file system
// fails.
bool CrashFileIOMac::moveFile(const std::string& from, const std::string& to) {
    return isItemExists(from) && ::rename(from.c_str(), to.c_str()) == 0;
}

bool CrashFileIOMac::moveFile(const std::string& folder, const std::string& fromName, const std::string& toName) {
    return moveFile(getPathFromComponents(folder, fromName), getPathFromComponents(folder, toName));
}

// Copies instead of renaming, so the source stays. The commit is reached only when the source was
// read to its end and each append succeeded.
bool CrashFileIOMac::replaceFile(const std::string& from, const std::string& to) {
    struct stat info;
    const int in = openRegular(from, info);
    if (in < 0) return false;
    auto writer = platform::AtomicFile::Writer::open(to, {.mode = kFileMode});
    bool ok = static_cast<bool>(writer);
    char buffer[64 * 1024];
    while (ok) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        // Zero is the end of the source and a success; a negative count is a read error.
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        ok = static_cast<bool>(writer->append(std::string_view(buffer, static_cast<size_t>(n))));
    }
    ::close(in);
    // When the open failed, ok is already false and the short circuit keeps the empty writer from
    // being dereferenced.
    return ok && static_cast<bool>(writer->commit());
}

bool CrashFileIOMac::removeFile(const std::string& path) {
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0) return false;
    return S_ISDIR(info.st_mode) ? removeDirectory(path) : ::unlink(path.c_str()) == 0;
}

// A missing path is a failure here, although removeTree alone would count it as success.
bool CrashFileIOMac::removeDirectory(const std::string& path) {
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0) return false;
    return removeTree(AT_FDCWD, path.c_str());
}

// On success the caller owns data and must release it with free; on failure data is null and size
// 0. The length is taken once from fstat, so bytes appended later are left out.
bool CrashFileIOMac::readFile(const std::string& path, char*& data, uint32_t& size) {
    data = nullptr;
    size = 0;
    struct stat info;
    const int fd = openRegular(path, info);
    if (fd < 0) return false;
    const auto length = static_cast<uint64_t>(info.st_size);
    // An empty file still gets a one-byte block, because a null buffer means failure below. A file
    // above the limit gets no buffer and so fails without being read.
    char* buffer = length <= kMaxCrashFileSize ? static_cast<char*>(std::malloc(length ? length : 1)) : nullptr;
    const bool ok = buffer && readAll(fd, buffer, length);
    ::close(fd);
    if (!ok) {
        std::free(buffer);
        return false;
    }
    data = buffer;
    size = static_cast<uint32_t>(length);
    return true;
}

bool CrashFileIOMac::writeFile(const std::string& path, const char* data, uint32_t size) {
    return static_cast<bool>(platform::AtomicFile::write(path, std::string_view(data, size), {.mode = kFileMode}));
}

// Sets mode 0600, leaving access to the owner only. The change goes through a descriptor, so the
// caller must be able to open the file for reading.
bool CrashFileIOMac::setFilePermissionsAccessAll(const std::string& path) {
    // Never through a link: a link's target may lie outside the folder.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fchmod(fd, kFileMode) == 0;
    ::close(fd);
    return ok;
}

bool CrashFileIOMac::getFileCreationTime(const std::string& path, boost::posix_time::ptime& time) {
    struct statx info;
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_CTIME, &info) != 0) return false;
    // The file system marks in stx_mask which fields it filled in; without the birth time bit,
    // stx_btime holds nothing usable.
    const auto seconds = (info.stx_mask & STATX_BTIME) ? info.stx_btime.tv_sec : info.stx_ctime.tv_sec;
    time = boost::posix_time::from_time_t(static_cast<std::time_t>(seconds));
    return true;
}

bool CrashFileIOMac::getFileSize(const std::string& path, uint64_t& size) {
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    size = static_cast<uint64_t>(info.st_size);
    return true;
}

// An existing folder is accepted with its mode unchanged, and a link or file at the path is
// refused. Only the last folder is made, so its parent must exist.
bool CrashFileIOMac::createDirectoryAccessAll(const std::string& path) {
    struct stat info;
    if (::lstat(path.c_str(), &info) == 0) return S_ISDIR(info.st_mode);
    // EEXIST means that something appeared between the check and mkdir, for instance made by
    // another process.
    return ::mkdir(path.c_str(), kFolderMode) == 0 || (errno == EEXIST && isItemExists(path));
}

// Adds a slash only where one is lacking: "/a" and "/a/" with "b" both give "/a/b", and an empty
// path gives "b".
std::string CrashFileIOMac::getPathFromComponents(const std::string& path, const std::string& component) {
    if (path.empty()) return component;
    return path.back() == '/' ? path + component : path + "/" + component;
}

CrashLogsGenerator::CrashLogsGenerator(ICrashFileIO* fileIO) : BaseCrashLogsGenerator(fileIO, ::getuid()) {}

std::string CrashLogsGenerator::logsPath() { return platform::Paths::serviceLogPath(); }
