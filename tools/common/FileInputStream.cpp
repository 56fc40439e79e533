/*
 * Streams a file through a raw descriptor; fd_ at -1 means closed, which read() answers with -1
 * and close() passes over, so closing twice does no harm.
 */
#include "tools/common/FileInputStream.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace tools {

FileInputStream::~FileInputStream() { close(); }

bool FileInputStream::open() {
    // Opening again would otherwise leak the descriptor still held.
    close();
    fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    offset_ = 0;
    return fd_ >= 0;
}

void FileInputStream::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

int64_t FileInputStream::read(uint8_t* buffer, size_t length) {
    if (fd_ < 0) return -1;
    ssize_t n;
    do {
        n = ::read(fd_, buffer, length);
    } while (n < 0 && errno == EINTR && !(interrupted_ && interrupted_->load() != 0));
    if (n < 0) return -1;
    offset_ += static_cast<uint64_t>(n);
    return n;
}

}  // namespace tools
