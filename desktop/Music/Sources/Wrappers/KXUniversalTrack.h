#pragma once
// One entry of a playlist as the music window reads it: the engine's merged
// track (the local and the watch copy, either may be missing) with the
// texts and error flags a row shows.
//
// Guarantees:
// - Made once by create() and never changed afterwards: readable from any
//   thread without locks. The merged track it holds (never null) lives as
//   long as the wrapper does.
// - Texts come from the local track when there is one, else from the watch's
//   copy. Nothing throws except std::bad_alloc.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "common/ClientCommon/Music/Engine/MergedPlaylist.h"

class KXUniversalTrack {
public:
    // Null for an empty pointer.
    static std::shared_ptr<const KXUniversalTrack> create(const Music::MergedTrackPtr& mergedTrack);

    std::string title() const;
    std::string artist() const;
    std::string album() const;
    // Seconds.
    uint32_t duration() const;
    // The local track's file path; "" without a local track.
    std::string localFilePath() const;
    // The file URL of localFilePath(); "" without a local track or for a
    // path that is not absolute.
    std::string localURL() const;

    Music::SyncStatus syncStatus() const { return mergedTrack_->getSyncStatus(); }
    // The merged track's error codes (0 none): the local one is the local
    // track's (2 for a missing file), the watch one 2 for a missing file.
    int localError() const { return mergedTrack_->getLocalError(); }
    int remoteError() const { return mergedTrack_->getRemoteError(); }
    // With local error 2, what the local path names instead of a readable
    // file, when that was looked at.
    std::optional<Music::FileProblem> localFileProblem() const;
    bool hasLocalError() const { return localError() != 0; }
    bool hasRemoteError() const { return remoteError() != 0; }
    bool hasError() const { return hasLocalError() || hasRemoteError(); }

    Music::MergedTrackPtr mergedTrack() const { return mergedTrack_; }
    // The entry's identity key, as taken at creation.
    const std::string& trackId() const { return trackId_; }

    explicit KXUniversalTrack(const Music::MergedTrackPtr& mergedTrack);

private:
    const Music::TrackMetadata& metadata() const;

    const Music::MergedTrackPtr mergedTrack_;
    const std::string trackId_;
};

using KXUniversalTrackPtr = std::shared_ptr<const KXUniversalTrack>;
