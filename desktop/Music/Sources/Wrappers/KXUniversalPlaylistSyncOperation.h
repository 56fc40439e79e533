#pragma once
// A picture of the operation that was uploading or deleting a playlist when
// the music window's data was gathered: its kind, the track in transfer and
// the tracks still waiting.
//
// Guarantees: made once and never changed afterwards, readable from any
// thread without locks; nothing throws except std::bad_alloc.

#include <memory>
#include <optional>
#include <set>
#include <string>

#include "common/ClientCommon/Music/Engine/SyncServiceOperation.h"

class KXUniversalPlaylistSyncOperation {
public:
    static constexpr int kUpload = 1;
    static constexpr int kDelete = 2;

    // TYPE is kUpload or kDelete; the track ids come from STATUS.
    static std::shared_ptr<const KXUniversalPlaylistSyncOperation> operationWithTypeOperationStatus(
        int type, const Music::SyncServiceOperation::Status& status);

    int operationType() const { return operationType_; }
    bool isUploading() const { return operationType_ == kUpload; }
    bool isDeleting() const { return operationType_ == kDelete; }
    // Unset when no track is in transfer.
    const std::optional<std::string>& currentTrackId() const { return currentTrackId_; }
    const std::set<std::string>& waitingTracks() const { return waitingTracks_; }
    // False for an unset id.
    bool isTrackWaitingForSync(const std::optional<std::string>& trackId) const;

    KXUniversalPlaylistSyncOperation(int type, const Music::SyncServiceOperation::Status& status);

private:
    const int operationType_;
    const std::optional<std::string> currentTrackId_;
    const std::set<std::string> waitingTracks_;
};

using KXUniversalPlaylistSyncOperationPtr = std::shared_ptr<const KXUniversalPlaylistSyncOperation>;
