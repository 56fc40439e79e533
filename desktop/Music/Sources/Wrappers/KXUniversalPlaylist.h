#pragma once
// One playlist as the music window reads it: the engine's merged playlist
// (the local and the watch copy, either may be missing) with its listed
// tracks, the loader's verdict on a playlist missing from this computer, a
// picture of the operation transferring it, and the texts shown under it.
//
// Guarantees:
// - Made once by playlistWithMergedPlaylistIsVerified...() and never changed
//   afterwards: readable from any thread without locks, shared by pointer
//   (a copy is the same object). The merged playlist it holds is never null
//   and lives as long as the wrapper does.
// - The tracks are listed once, at creation, in merge order: every track of
//   a playlist that exists only on the watch; otherwise only the tracks
//   that have a local copy (an entry only on the watch is not listed).
// - Texts come from the local playlist when there is one, else from the
//   watch's copy; they go through the translations, English text as key.
// - Nothing throws except std::bad_alloc.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/ClientCommon/Music/Engine/MergedPlaylist.h"
#include "desktop/Music/Sources/Wrappers/KXUniversalPlaylistSyncOperation.h"
#include "desktop/Music/Sources/Wrappers/KXUniversalTrack.h"

class KXUniversalPlaylist {
public:
    // Null for an empty MERGEDPLAYLIST.
    static std::shared_ptr<const KXUniversalPlaylist> playlistWithMergedPlaylistIsVerified(
        const Music::MergedPlaylistPtr& mergedPlaylist, bool isVerified);
    static std::shared_ptr<const KXUniversalPlaylist> playlistWithMergedPlaylistIsVerifiedOperation(
        const Music::MergedPlaylistPtr& mergedPlaylist, bool isVerified,
        const KXUniversalPlaylistSyncOperationPtr& operation);

    const std::string& name() const;
    // Seconds.
    uint32_t duration() const;
    bool hasLocalInstance() const { return mergedPlaylist_->getLocalPlaylist() != nullptr; }
    bool hasRemoteInstance() const { return mergedPlaylist_->getRemotePlaylist() != nullptr; }
    // A local playlist whose every track has its reader.
    bool isLocalInstanceInitialized() const;
    Music::SyncStatus mergeStatus() const { return mergedPlaylist_->getSyncStatus(); }
    bool hasError() const { return hasLocalError_ || hasRemoteError_; }
    bool isSyncing() const { return syncOperation_ != nullptr; }

    Music::MergedPlaylistPtr mergedPlaylist() const { return mergedPlaylist_; }
    const std::string& playlistId() const { return playlistId_; }
    const std::vector<KXUniversalTrackPtr>& tracks() const { return tracks_; }
    bool isVerified() const { return isVerified_; }
    // Set when a listed track has a local, respectively a watch error.
    bool hasLocalError() const { return hasLocalError_; }
    bool hasRemoteError() const { return hasRemoteError_; }
    const KXUniversalPlaylistSyncOperationPtr& syncOperation() const { return syncOperation_; }
    // Entries whose file is on the watch while the local entry has no file
    // (local error 2: a file deleted, or on a disk that is not mounted). An
    // upload of the local playlist would remove those files from the watch.
    size_t missingLocalFilesCount() const { return missingLocalFilesCount_; }
    // "NAME (ID)".
    std::string debugDescription() const;

    // Texts under the playlist.
    // "1 Song", else "%lu Songs" with the count (0 included).
    std::string makeSongsInfo() const;
    // The duration with hours ("1h 5m").
    std::string makeDurationInfo() const;
    // "%@, %@": the songs and the duration texts.
    std::string makeFullInfo() const;
    // Unset unless the playlist is on the watch, has an error and is not
    // syncing; then "1 Song Not Transferred" or "%lu Songs Not Transferred"
    // with the number of listed tracks with an error, unset for none.
    std::optional<std::string> makeErrorText() const;
    // "1 Song Not Transferred", else "%lu Songs Not Transferred" with COUNT.
    static std::string notTransferredText(size_t count);

    KXUniversalPlaylist(const Music::MergedPlaylistPtr& mergedPlaylist, bool isVerified,
                        const KXUniversalPlaylistSyncOperationPtr& operation);

private:
    void buildTracks();

    const Music::MergedPlaylistPtr mergedPlaylist_;
    const bool isVerified_;
    const std::string playlistId_;
    const KXUniversalPlaylistSyncOperationPtr syncOperation_;
    std::vector<KXUniversalTrackPtr> tracks_;
    bool hasLocalError_ = false;
    bool hasRemoteError_ = false;
    size_t missingLocalFilesCount_ = 0;
};

using KXUniversalPlaylistPtr = std::shared_ptr<const KXUniversalPlaylist>;
