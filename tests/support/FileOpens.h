#pragma once
// Counts how often the files of some folders are opened, by anyone, while
// the counter lives (inotify's open events; the folders themselves and their
// sub-folders are not counted).
//
// Guarantees: counting starts when the object is made and is complete up to
// the moment `counts` is called (the kernel queues up to its own limit,
// 16384 events by default; an overflow is reported as a count of -1 under
// the empty name). Limit: the kernel merges an event with the one queued
// just before it when they are the same, so closes are watched too, to keep
// opens one after the other apart; two opens of one file with nothing else
// of it between them (a file opened twice at once) count once. Main thread
// only; nothing throws.

#include <map>
#include <string>
#include <vector>

namespace testsupport {

class FileOpens {
public:
    explicit FileOpens(const std::vector<std::string>& folders);
    ~FileOpens();
    FileOpens(const FileOpens&) = delete;
    FileOpens& operator=(const FileOpens&) = delete;

    // Whether every folder is watched.
    bool ok() const { return ok_; }
    // Opens so far, by path (folder + "/" + name); the counts go on.
    const std::map<std::string, long>& counts();
    // The opens of PATH so far.
    long of(const std::string& path) {
        const auto& all = counts();
        const auto found = all.find(path);
        return found == all.end() ? 0 : found->second;
    }

private:
    int fd_ = -1;
    bool ok_ = false;
    std::map<int, std::string> folders_;
    std::map<std::string, long> counts_;
};

}  // namespace testsupport
