#pragma once
// What tells a file's content unchanged without reading it: its size, its
// modification time (nanoseconds) and which file it is (device and inode, so
// a file replaced by another of the same size and time is seen as new).
//
// And the one way to read a file that another program may be writing at the
// same moment (a player saving a list in pieces, a library rewritten in
// place): readWhole() notes the file's stamp with its change time before and
// after the read, and reads again while they differ.
//
// Guarantees: of() makes one stat() call and opens nothing; it answers
// nothing for a path that does not name a regular file. Any thread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace Music {

struct FileStamp {
    uint64_t size = 0;
    int64_t modifiedNs = 0;
    uint64_t device = 0;
    uint64_t inode = 0;
    // The inode's change time (nanoseconds): moved by every write, by a
    // modification time set back, and by a change of permissions. Not part
    // of ==, which tells the content unchanged: a file made read-only keeps
    // what was read of it.
    int64_t changedNs = 0;

    bool operator==(const FileStamp& other) const {
        return size == other.size && modifiedNs == other.modifiedNs && device == other.device && inode == other.inode;
    }
    // Whether OTHER is this very version of the file: == and the same change time.
    bool isSameVersion(const FileStamp& other) const { return *this == other && changedNs == other.changedNs; }

    static std::optional<FileStamp> of(const std::string& path);
};

// Whether READONCE, which reads the file at PATH, read one version of it
// whole: the file's stamp (change time included) is the same before and
// after, and its last change lies at least kSettledNs before the read began
// (a file's times come from a clock that moves in ticks of a few
// milliseconds, so a change within the tick, or a writer pausing between its
// pieces, would not show); an empty file must have been so for
// kEmptySettledNs (a save that truncates the file first leaves it empty
// while the disk makes it wait, often for tens of milliseconds, and no list
// or library another program saves is empty). A file read unchanged but
// changed too lately is read again once it has been still long enough; a
// file that changes while read, or between two such reads, is read again
// after a wait that grows from kFirstWaitMs, and after kReadTries changes
// the answer is false. Where READMADESENSE (when given) says that what
// the last read found makes no sense (a library that ends early, an empty
// file), and the file changed less than kUnsettledReadNs before, a writer may
// have stopped midway for longer than the settling time: the file is read
// again once it changes (counted as a change), or taken as it is once it has
// been still for kUnsettledReadNs. A file
// that has no stamp (gone, not a regular file) is read once: the reader says
// why it cannot read it. READONCE must keep only what its last call read.
// Any thread; blocks for at most ~75 ms of waits after changes, plus the
// settling waits (at most kEmptySettledNs after each change), plus, for a
// read that made no sense, at most kUnsettledReadNs a change, plus the reads.
inline constexpr int kReadTries = 5;
inline constexpr int kFirstWaitMs = 5;
inline constexpr int64_t kSettledNs = 20'000'000;
inline constexpr int64_t kEmptySettledNs = 500'000'000;
// How many waits for one version to settle before it is taken as it is (the
// clocks disagree; each wait is at most its settling time).
inline constexpr int kSettlingWaits = 16;
// How long a file whose read made no sense must have been still before it is
// taken as it is (see readWhole).
inline constexpr int64_t kUnsettledReadNs = 2'000'000'000;
// What a reader says of a file still changing after kReadTries reads.
inline constexpr const char* kChangedWhileRead = "changed while it was read";
bool readWhole(const std::string& path, const std::function<void()>& readOnce,
               const std::function<bool()>& readMadeSense = {});

// READ's answer for the file at PATH read whole, as readWhole() says; nothing
// when the file kept changing. MADESENSE (when given) tells an answer that
// makes no sense, for readWhole's READMADESENSE.
template <class Read, class MadeSense = std::nullptr_t>
std::optional<std::invoke_result_t<Read&>> readWholeValue(const std::string& path, Read&& read,
                                                          MadeSense madeSense = nullptr) {
    std::optional<std::invoke_result_t<Read&>> value;
    std::function<bool()> sense;
    if constexpr (!std::is_same_v<MadeSense, std::nullptr_t>) sense = [&] { return !value || madeSense(*value); };
    if (!readWhole(
            path, [&] { value.emplace(read()); }, sense))
        return std::nullopt;
    return value;
}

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
// time and nothing of it is kept. forget() drops what is kept of a file
// (an answer that must not outlast this read). Any thread.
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
    void forget(const std::string& path) {
        std::lock_guard<std::mutex> lock(mutex_);
        entries_.erase(path);
    }

private:
    std::mutex mutex_;
    std::map<std::string, std::pair<FileStamp, Value>> entries_;
};

}  // namespace Music
