#pragma once
// The metadata of local music files, read at most once per path.
//
// Guarantees:
// - `getMetadata` calls `doGetMetadata` for a path at most once in the
//   provider's life, even when several threads ask for it at the same time:
//   one reads the file, the others wait for it and get the same answer.
//   Different paths are read in parallel.
// - Every answer is kept, an absent one too (a file that gave no metadata
//   is not tried again), with the file's stamp (FileStamp) taken before it
//   was read. `markAllAsOutdated` makes every kept answer need a check: the
//   next ask of a path compares its stamp (one stat(), nothing opened) and
//   reads the file again only when the stamp differs or is unknown.
// - The provider lock is never held while a file is read; a path's load
//   lock is taken before the provider lock, never the other way.
// - An empty path answers an empty record at once and is not kept.
// Nothing here throws (`doGetMetadata` must not either).

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/ClientCommon/Music/FileStamp.h"
#include "common/ClientCommon/Music/TrackMetadata.h"

namespace Music {

class LocalTrackMetadataProvider {
public:
    virtual ~LocalTrackMetadataProvider() = default;

    std::optional<TrackMetadata> getMetadata(const std::string& path);
    void markAllAsOutdated();
    // Revalidates the kept answers of PATHS at once (two lock passes, the
    // stat() calls outside the lock), ahead of asking for them one by one.
    void revalidate(const std::vector<std::string>& paths);

protected:
    virtual std::optional<TrackMetadata> doGetMetadata(const std::string& path) = 0;
    // The file's stamp; nothing means a kept answer is read again once outdated.
    virtual std::optional<FileStamp> stampOf(const std::string& path) { return FileStamp::of(path); }

private:
    struct Entry {
        std::optional<TrackMetadata> metadata;
        std::optional<FileStamp> stamp;
        int64_t generation = 0;
    };
    // The kept answer for PATH when it is current, or made current by its stamp.
    bool lookUp(const std::string& path, std::optional<TrackMetadata>& metadata);

    std::recursive_mutex lock_;
    std::map<std::string, Entry> cache_;
    int64_t generation_ = 0;
    std::map<std::string, std::shared_ptr<std::recursive_mutex>> loadLocks_;
};

}  // namespace Music
