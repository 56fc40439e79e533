#include "common/ClientCommon/Formats/BoundedRead.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace KX {
namespace {

platform::Error failure(BoundedReadCode code, const std::string& path, const std::string& why) {
    return {kBoundedReadErrorDomain, code, path + ": " + why};
}

struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

platform::Expected<std::string> readBoundedFile(const std::string& path, std::size_t maxBytes) {
    // O_NONBLOCK: opening a FIFO must not wait for a writer.
    Descriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)};
    if (file.fd < 0) return failure(kReadFailed, path, std::strerror(errno));
    struct stat info {};
    if (::fstat(file.fd, &info) != 0) return failure(kReadFailed, path, std::strerror(errno));
    if (!S_ISREG(info.st_mode)) return failure(kNotRegularFile, path, "not a regular file");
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
        if (bytes.size() + static_cast<std::size_t>(got) > maxBytes)
            return failure(kFileTooLarge, path, "larger than " + std::to_string(maxBytes) + " bytes");
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes;
}

}  // namespace KX
