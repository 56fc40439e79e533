#pragma once
// Reading a whole file that another program wrote, within a bound.
//
// Guarantees: only a regular file is read (a FIFO, device or folder in its
// place is refused without waiting on it); a file larger than the bound is
// refused before any byte is read, and one that grows while being read is cut
// at the bound plus one byte and refused. Nothing throws but std::bad_alloc.
// Any thread.

#include <cstddef>
#include <string>

#include "platform/base/Expected.h"

namespace KX {

inline constexpr const char* kBoundedReadErrorDomain = "KX.BoundedRead";
enum BoundedReadCode {
    kReadFailed = 1,     // cannot be opened or read (the message says why)
    kNotRegularFile = 2, // a folder, FIFO, device or socket
    kFileTooLarge = 3,   // more than MAXBYTES
};

platform::Expected<std::string> readBoundedFile(const std::string& path, std::size_t maxBytes);

}  // namespace KX
