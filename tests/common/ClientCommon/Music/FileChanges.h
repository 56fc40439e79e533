#pragma once
// The changes a file may go through between two scans, for the revalidation
// tests of the readers' and the metadata's caches: each case says whether the
// cached answer may be kept afterwards.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/TestEnvironment.h"

namespace testsupport {

struct FileChange {
    const char* name;
    std::function<void(const std::string& path)> apply;
    bool kept;
};

inline void setModified(const std::string& path, time_t seconds) {
    const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

inline std::vector<FileChange> fileChanges() {
    return {
        {"unchanged", [](const std::string&) {}, true},
        {"read only", [](const std::string& path) { ::chmod(path.c_str(), 0400); }, true},
        {"grown",
         [](const std::string& path) {
             writeFile(path, "0123456789+");
             setModified(path, 1000000);
         },
         false},
        {"same size, new time",
         [](const std::string& path) {
             writeFile(path, "ABCDEFGHIJ");
             setModified(path, 2000000);
         },
         false},
        {"replaced by another file of the same size and time",
         [](const std::string& path) {
             writeFile(path + ".new", "abcdefghij");
             setModified(path + ".new", 1000000);
             std::rename((path + ".new").c_str(), path.c_str());
         },
         false},
        {"removed", [](const std::string& path) { ::unlink(path.c_str()); }, false},
    };
}

// A file of ten bytes modified at a fixed time, in DIR.
inline std::string unchangingFile(const std::string& dir, const std::string& name) {
    const std::string path = dir + "/" + name;
    writeFile(path, "0123456789");
    setModified(path, 1000000);
    return path;
}

}  // namespace testsupport
