/*
 * Keeps its own copy of the track ids from a sync status, so that later changes to that status do
 * not show in it.
 */
#include "desktop/Music/Sources/Wrappers/KXUniversalPlaylistSyncOperation.h"

std::shared_ptr<const KXUniversalPlaylistSyncOperation>
KXUniversalPlaylistSyncOperation::operationWithTypeOperationStatus(int type,
                                                                   const Music::SyncServiceOperation::Status& status) {
    return std::make_shared<const KXUniversalPlaylistSyncOperation>(type, status);
}

// The type is stored as given; a value other than kUpload or kDelete makes both isUploading() and
// isDeleting() false.
KXUniversalPlaylistSyncOperation::KXUniversalPlaylistSyncOperation(int type,
                                                                   const Music::SyncServiceOperation::Status& status)
    : operationType_(type), currentTrackId_(status.tracks.currentTrack), waitingTracks_(status.tracks.waitingTracks) {}

bool KXUniversalPlaylistSyncOperation::isTrackWaitingForSync(const std::optional<std::string>& trackId) const {
    // The id is tested first because an unset optional must not be dereferenced.
    return trackId && waitingTracks_.count(*trackId) > 0;
}
