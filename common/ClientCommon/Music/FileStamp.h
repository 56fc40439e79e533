#pragma once
// What tells a file's content unchanged without reading it: its size, its
// modification time (nanoseconds) and which file it is (device and inode, so
// a file replaced by another of the same size and time is seen as new).
//
// Guarantees: of() makes one stat() call and opens nothing; it answers
// nothing for a path that does not name a regular file. Any thread.

#include <cstdint>
#include <optional>
#include <string>

namespace Music {

struct FileStamp {
    uint64_t size = 0;
    int64_t modifiedNs = 0;
    uint64_t device = 0;
    uint64_t inode = 0;

    bool operator==(const FileStamp&) const = default;

    static std::optional<FileStamp> of(const std::string& path);
};

}  // namespace Music
