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

#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace Music {

// One revalidation pass over many files, for a cache that keeps a stamp with
// each entry. KNOWN (called with MUTEX held) answers the kept stamp of a
// path's outdated entry, or nothing; the files' stamps are then taken by
// STAMPOF with MUTEX released; PROMOTE (MUTEX held again) is called with the
// path and kept stamp of each file found unchanged, and must check that the
// entry still holds that stamp.
template <class Mutex, class Known, class StampOf, class Promote>
void revalidateFiles(Mutex& mutex, const std::vector<std::string>& paths, Known&& known, StampOf&& stampOf,
                     Promote&& promote) {
    std::vector<std::pair<const std::string*, FileStamp>> outdated;
    {
        std::lock_guard<Mutex> lock(mutex);
        for (const std::string& path : paths)
            if (std::optional<FileStamp> stamp = known(path)) outdated.emplace_back(&path, *stamp);
    }
    std::vector<bool> unchanged(outdated.size());
    for (std::size_t i = 0; i < outdated.size(); ++i) unchanged[i] = stampOf(*outdated[i].first) == outdated[i].second;
    std::lock_guard<Mutex> lock(mutex);
    for (std::size_t i = 0; i < outdated.size(); ++i)
        if (unchanged[i]) promote(*outdated[i].first, outdated[i].second);
}

// What was read from files, kept while each file keeps its stamp: a second
// look at an unchanged file costs one stat() and opens nothing.
//
// Guarantees: get() answers the kept value when the file's stamp equals the
// one taken before that value was read; otherwise it calls READ (outside the
// lock, so different files are read in parallel) and keeps its answer with
// the stamp taken before the read. A file without a stamp is read every
// time and nothing of it is kept. Any thread.
template <class Value>
class StampedFileCache {
public:
    template <class Read>
    Value get(const std::string& path, Read&& read) {
        const std::optional<FileStamp> stamp = FileStamp::of(path);
        if (stamp) {
            std::lock_guard<std::mutex> lock(mutex_);
            const auto kept = entries_.find(path);
            if (kept != entries_.end() && kept->second.first == *stamp) return kept->second.second;
        }
        Value value = read();
        std::lock_guard<std::mutex> lock(mutex_);
        if (stamp)
            entries_.insert_or_assign(path, std::make_pair(*stamp, value));
        else
            entries_.erase(path);
        return value;
    }

private:
    std::mutex mutex_;
    std::map<std::string, std::pair<FileStamp, Value>> entries_;
};

}  // namespace Music
