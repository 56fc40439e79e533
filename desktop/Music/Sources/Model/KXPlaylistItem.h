#pragma once
// The view model of one playlist row and of the playlist details screen:
// from the playlist wrapper and the music context's current state, which of
// nine sync states the row shows, what a click on its check box does, the
// extra status under the playlist, and whether uploading or removing is
// allowed now.
//
// Guarantees:
// - Main thread only. Nothing is cached: every answer reads the selection,
//   the connection and the music error at the time of the call, so screens
//   ask again after each change they hear of.
// - A click's action keeps the environment and the playlist id; every mark it
//   changes carries the trigger User. A click on a row whose upload runs
//   unticks it and stops that upload so that the running sync does not start
//   it again.
// - A playlist with entries whose local files are missing while the watch
//   holds their files shows the extra status FilesNotFound, ahead of
//   Updated: the plan (KXAllPlaylistsPlan.h) holds its upload back, and this
//   tells why.

#include <memory>
#include <optional>
#include <string>

#include "common/ClientCommon/Music/Engine/TrackerStorageManager.h"
#include "desktop/Music/Sources/Model/KXPlaylistItemEnvironment.h"
#include "desktop/Music/Sources/Wrappers/KXUniversalPlaylist.h"
#include "desktop/Utils/KXBlockAction.h"

enum KXPlaylistSyncState : unsigned {
    KXPlaylistSyncStateNone = 0,               // only on this computer, nothing to upload
    KXPlaylistSyncStateNotSelected = 1,        // only on this computer, uploadable, not ticked
    KXPlaylistSyncStateUploading = 2,          // its upload runs
    KXPlaylistSyncStateDeleting = 3,           // its removal runs
    KXPlaylistSyncStateWaitingForUpload = 4,   // ticked, waiting for the sync
    KXPlaylistSyncStateWaitingForRemoval = 5,  // unticked while the watch is connected
    KXPlaylistSyncStateSynced = 6,             // on the watch and in sync, or only on the watch
    KXPlaylistSyncStateModified = 7,           // on the watch and here, not in sync
    KXPlaylistSyncStateIncomplete = 8,         // on the watch with a track that failed to transfer
};

enum KXPlaylistExtraStatus : unsigned {
    KXPlaylistExtraStatusNone = 0,
    KXPlaylistExtraStatusNotFound = 1,        // "Not found on this computer"
    KXPlaylistExtraStatusUpdated = 2,         // "Updated"
    KXPlaylistExtraStatusNotEnoughSpace = 3,  // "Not enough space"; never determined here
    KXPlaylistExtraStatusFilesNotFound = 4,   // "Some songs not found on this computer"
};

class KXPlaylistItem {
public:
    // Null without a playlist or an environment. STORAGEINFO: the watch's
    // storage as the loader's result knew it; null until it was read.
    static std::shared_ptr<KXPlaylistItem> itemWithPlaylistContextStorageInfo(
        KXUniversalPlaylistPtr playlist, std::shared_ptr<KXPlaylistItemEnvironment> context,
        Music::StorageInfoPtr storageInfo);

    KXPlaylistSyncState determineSyncState() const;
    // What a click on the check box does in STATE; null when it does nothing.
    std::shared_ptr<KXBlockAction> makeActionForSyncState(KXPlaylistSyncState state) const;
    KXPlaylistExtraStatus determineExtraStatus() const;
    // The status's text, translated; unset for None and unknown values.
    static std::optional<std::string> makeTextForExtraStatus(KXPlaylistExtraStatus status);
    bool canUpload() const;
    bool canDelete() const;

    const KXUniversalPlaylistPtr& playlist() const { return playlist_; }
    const std::shared_ptr<KXPlaylistItemEnvironment>& context() const { return context_; }
    Music::StorageInfoPtr storageInfo() const { return storageInfo_; }

    KXPlaylistItem(KXUniversalPlaylistPtr playlist, std::shared_ptr<KXPlaylistItemEnvironment> context,
                   Music::StorageInfoPtr storageInfo);

private:
    const KXUniversalPlaylistPtr playlist_;
    const std::shared_ptr<KXPlaylistItemEnvironment> context_;
    const Music::StorageInfoPtr storageInfo_;
};

using KXPlaylistItemPtr = std::shared_ptr<KXPlaylistItem>;
