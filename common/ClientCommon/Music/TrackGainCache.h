#pragma once
// The ReplayGain measured for local music files, kept with the version of the
// file it was measured on (its size and modification time), so that a file
// is measured once in its life: a file whose size or modification time
// changed is measured again.
//
// Guarantees:
// - What is kept is the linear factor the measurement answered (1 for a
//   measurement that scales nothing). `find` answers it only for the same
//   path at the same version.
// - Every `keep` that changes an entry hands that one entry to the writer
//   given at construction (the owner stores it: it adds it to what its store
//   holds by then, so that gains another program kept meanwhile stay), under
//   the cache's lock, so changes reach the writer in the order they were made.
// - The text read at construction is untrusted: read by the one JSON reader
//   (KX::readJson), at most kMaxTextSize bytes and kMaxEntries entries are taken; an unreadable text or entry is left
//   out; nothing throws (std::bad_alloc aside).
// Any thread.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace Music {

class TrackGainCache {
public:
    static constexpr size_t kMaxTextSize = 64u << 20;
    static constexpr size_t kMaxEntries = 1u << 20;

    struct FileVersion {
        uint64_t size = 0;
        int64_t modifiedNs = 0;  // since 1970
        bool operator==(const FileVersion&) const = default;
    };
    using Writer = std::function<void(const std::string& path, const FileVersion& version, double factor)>;

    explicit TrackGainCache(const std::string& text = std::string(), Writer writer = nullptr);

    // The version of the file at PATH now; none when it cannot be looked at.
    static std::optional<FileVersion> versionOf(const std::string& path);

    std::optional<double> find(const std::string& path, const FileVersion& version) const;
    // A finite, positive FACTOR measured on PATH at VERSION (others are ignored).
    void keep(const std::string& path, const FileVersion& version, double factor);

    size_t size() const;
    // The cache as text, as the writer gets it.
    std::string text() const;

private:
    struct Entry {
        FileVersion version;
        double factor = 1;
    };
    std::string textLocked() const;

    mutable std::mutex mutex_;
    std::map<std::string, Entry> gains_;
    const Writer writer_;
};

}  // namespace Music
