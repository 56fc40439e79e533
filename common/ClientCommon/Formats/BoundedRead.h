#pragma once
// Reading a whole file that another program wrote, within a bound.
//
// Guarantees: only a regular file is read (a FIFO, device or folder in its
// place is refused without waiting on it); a file larger than the bound is
// refused before any byte is read, and one that grows while being read is cut
// at the bound plus one byte and refused. Nothing throws but std::bad_alloc.
// Any thread.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "platform/base/Expected.h"

namespace KX {

inline constexpr const char* kBoundedReadErrorDomain = "KX.BoundedRead";
enum BoundedReadCode {
    kReadFailed = 1,      // cannot be opened or read (the message says why)
    kNotRegularFile = 2,  // a folder, FIFO, device or socket
    kFileTooLarge = 3,    // more than MAXBYTES
};

platform::Expected<std::string> readBoundedFile(const std::string& path, std::size_t maxBytes);

// The first bytes of a file that may be larger than what is read of it.
struct FileHead {
    std::string bytes;  // at most the bound
    bool whole = true;  // the file held no more when it was read
};
// The first MAXBYTES bytes of the regular file at PATH (the whole file when
// it is no larger); never refused for its size.
platform::Expected<FileHead> readFileHead(const std::string& path, std::size_t maxBytes);
// Hands VISIT the bytes of the regular file at PATH from OFFSET to its end,
// in order, in pieces of at most 64 KiB: memory stays constant whatever the
// file's size.
platform::Expected<void> readFileFrom(const std::string& path, std::size_t offset,
                                      const std::function<void(std::string_view)>& visit);

}  // namespace KX
