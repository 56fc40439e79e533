/*
 * Reads regular files through raw descriptors and returns failures as error values that carry the
 * path. Each reader opens and checks the file through the same helper, then loops until read()
 * returns 0, because the size taken at opening is only a starting point and the file may change
 * meanwhile.
 */
#include "common/ClientCommon/Formats/BoundedRead.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace KX {
namespace {

platform::Error failure(BoundedReadCode code, const std::string& path, const std::string& why) {
    return {kBoundedReadErrorDomain, code, path + ": " + why};
}

// Owns the descriptor, so every early return closes it; -1 means nothing was opened. Pass it by
// reference, since a copy would close the same descriptor twice.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

// The regular file at PATH, opened for reading, and its size then.
platform::Expected<void> openRegular(const std::string& path, Descriptor& file, struct stat& info) {
    // O_NONBLOCK: opening a FIFO must not wait for a writer.
    file.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (file.fd < 0) return failure(kReadFailed, path, std::strerror(errno));
    // Asks the open descriptor, not the path, so the type and size belong to the file that is read
    // even if the path is replaced meanwhile.
    if (::fstat(file.fd, &info) != 0) return failure(kReadFailed, path, std::strerror(errno));
    if (!S_ISREG(info.st_mode)) return failure(kNotRegularFile, path, "not a regular file");
    return {};
}

// Up to SIZE bytes of FILE into BUFFER: how many (0 at the end), or -1 with errno.
ssize_t readSome(const Descriptor& file, char* buffer, std::size_t size) {
    ssize_t got;
    do got = ::read(file.fd, buffer, size);
    while (got < 0 && errno == EINTR);
    return got;
}

}  // namespace

platform::Expected<std::string> readBoundedFile(const std::string& path, std::size_t maxBytes) {
    Descriptor file{-1};
    struct stat info {};
    if (auto opened = openRegular(path, file, info); !opened) return opened.error();
    if (static_cast<unsigned long long>(info.st_size) > maxBytes)
        return failure(kFileTooLarge, path, "larger than " + std::to_string(maxBytes) + " bytes");
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(file.fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return failure(kReadFailed, path, std::strerror(errno));
        if (got == 0) break;
        // Checked before appending, so the result never exceeds the bound: with a bound of 100 and
        // 90 bytes held, a read of 10 is kept and one of 11 is refused.
        if (bytes.size() + static_cast<std::size_t>(got) > maxBytes)
            return failure(kFileTooLarge, path, "larger than " + std::to_string(maxBytes) + " bytes");
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes;
}

platform::Expected<FileHead> readFileHead(const std::string& path, std::size_t maxBytes) {
    Descriptor file{-1};
    struct stat info {};
    if (auto opened = openRegular(path, file, info); !opened) return opened.error();
    FileHead head;
    head.bytes.resize(std::min(maxBytes, static_cast<std::size_t>(info.st_size)));
    std::size_t have = 0;
    for (;;) {
        // A full buffer must grow before the next read, since a read of zero bytes returns 0 and
        // would look like the end. A 10-byte file with a bound of 100 fills 10, grows to 100,
        // reads 0 and is trimmed back to 10.
        if (have == head.bytes.size()) {
            if (have == maxBytes) break;
            head.bytes.resize(std::min(maxBytes, have + 65536));  // the file grew since
        }
        const ssize_t got = readSome(file, head.bytes.data() + have, head.bytes.size() - have);
        if (got < 0) return failure(kReadFailed, path, std::strerror(errno));
        if (got == 0) break;
        have += static_cast<std::size_t>(got);
    }
    head.bytes.resize(have);
    char more;
    // Below the bound the loop has already met the end; at the bound, one extra byte tells whether
    // more follows.
    const ssize_t got = have == maxBytes ? readSome(file, &more, 1) : 0;
    if (got < 0) return failure(kReadFailed, path, std::strerror(errno));
    head.whole = got == 0;
    return head;
}

platform::Expected<void> readFileFrom(const std::string& path, std::size_t offset,
                                      const std::function<void(std::string_view)>& visit) {
    Descriptor file{-1};
    struct stat info {};
    if (auto opened = openRegular(path, file, info); !opened) return opened.error();
    // Seeking past the end succeeds; the first read then returns 0 and visit is never called.
    if (::lseek(file.fd, static_cast<off_t>(offset), SEEK_SET) < 0)
        return failure(kReadFailed, path, std::strerror(errno));
    char buffer[65536];
    for (;;) {
        const ssize_t got = readSome(file, buffer, sizeof buffer);
        if (got < 0) return failure(kReadFailed, path, std::strerror(errno));
        if (got == 0) return {};
        // The view points into the buffer that the next read overwrites, so visit must copy what
        // it keeps.
        visit(std::string_view(buffer, static_cast<std::size_t>(got)));
    }
}

}  // namespace KX
