/*
 * Turns a wrapped playlist and the live state of its environment into what a row shows and allows.
 * The sync state is worked out first and is then handed back by the caller to get the matching
 * click action, which consults the upload or removal check where one applies. The extra status is
 * worked out separately from the wrapper alone, and its text comes from a static lookup. The item
 * holds no mutable state of its own, so two calls can differ when the selection, connection or
 * error changed in between.
 */
#include "desktop/Music/Sources/Model/KXPlaylistItem.h"

#include "platform/base/MainThreadChecker.h"
#include "platform/session/Localization.h"

std::shared_ptr<KXPlaylistItem> KXPlaylistItem::itemWithPlaylistContextStorageInfo(
    KXUniversalPlaylistPtr playlist, std::shared_ptr<KXPlaylistItemEnvironment> context,
    Music::StorageInfoPtr storageInfo) {
    VELMORA_ASSERT_MAIN_THREAD("KXPlaylistItem");
    // The other methods dereference both pointers unchecked, so null is turned away here; code
    // that calls the constructor directly must pass both. A null storageInfo is accepted and only
    // makes canUpload() answer false.
    if (!playlist || !context) return nullptr;
    return std::make_shared<KXPlaylistItem>(std::move(playlist), std::move(context), std::move(storageInfo));
}

KXPlaylistItem::KXPlaylistItem(KXUniversalPlaylistPtr playlist, std::shared_ptr<KXPlaylistItemEnvironment> context,
                               Music::StorageInfoPtr storageInfo)
    : playlist_(std::move(playlist)), context_(std::move(context)), storageInfo_(std::move(storageInfo)) {}

// The first match wins: a running operation outranks the user's marks, and the marks outrank the
// merge status. For example, an unmarked playlist on both sides with status TO_UPDATE, no
// operation and no remote error passes every earlier test and ends as Modified.
KXPlaylistSyncState KXPlaylistItem::determineSyncState() const {
    VELMORA_ASSERT_MAIN_THREAD("KXPlaylistItem");
    if (const auto& operation = playlist_->syncOperation())
        return operation->isUploading() ? KXPlaylistSyncStateUploading : KXPlaylistSyncStateDeleting;
    const std::string& id = playlist_->playlistId();
    KXPlaylistsSelection& selection = context_->playlistsSelection();
    if (selection.isPlaylistSelected(id)) {
        // While the watch is disconnected, a failed earlier transfer outranks the tick; once
        // connected, the same playlist shows as waiting for upload.
        if (!context_->isDeviceConnected() && playlist_->hasRemoteError()) return KXPlaylistSyncStateIncomplete;
        return KXPlaylistSyncStateWaitingForUpload;
    }
    // Without a connection an unticked playlist falls through and shows the state its merge status
    // gives.
    if (context_->isDeviceConnected() && selection.isPlaylistDeselected(id))
        return KXPlaylistSyncStateWaitingForRemoval;
    if (playlist_->mergeStatus() == Music::SyncStatus::IN_SYNC) return KXPlaylistSyncStateSynced;
    if (playlist_->hasRemoteInstance()) {
        if (playlist_->hasRemoteError()) return KXPlaylistSyncStateIncomplete;
        return playlist_->hasLocalInstance() ? KXPlaylistSyncStateModified : KXPlaylistSyncStateSynced;
    }
    return playlist_->mergeStatus() == Music::SyncStatus::NOTHING_TO_SYNC ? KXPlaylistSyncStateNone
                                                                          : KXPlaylistSyncStateNotSelected;
}

std::shared_ptr<KXBlockAction> KXPlaylistItem::makeActionForSyncState(KXPlaylistSyncState state) const {
    VELMORA_ASSERT_MAIN_THREAD("KXPlaylistItem");
    // The actions capture copies of the environment pointer and the id, not this item, so they
    // stay valid after the row's item is gone.
    const auto context = context_;
    const std::string id = playlist_->playlistId();
    switch (state) {
        case KXPlaylistSyncStateNotSelected:
            // Permission is checked when the action is made, not when it runs, so an action kept
            // across a change of state should be made again.
            if (!canUpload()) return nullptr;
            return KXBlockAction::blockActionWithBlock(
                [context, id] { context->playlistsSelection().selectPlaylist(id, KXPlaylistSelectionTriggerUser); });
        case KXPlaylistSyncStateUploading:
            // The user's untick: the plans made from now on leave the
            // playlist out, and the running sync does not start it again.
            return KXBlockAction::blockActionWithBlock([context, id] {
                context->playlistsSelection().resetPlaylist(id, KXPlaylistSelectionTriggerUser);
                context->cancelUploadOfPlaylist(id);
            });
        case KXPlaylistSyncStateWaitingForUpload:
        case KXPlaylistSyncStateWaitingForRemoval:
            return KXBlockAction::blockActionWithBlock(
                [context, id] { context->playlistsSelection().resetPlaylist(id, KXPlaylistSelectionTriggerUser); });
        case KXPlaylistSyncStateSynced:
        case KXPlaylistSyncStateModified:
        case KXPlaylistSyncStateIncomplete:
            if (!canDelete()) return nullptr;
            return KXBlockAction::blockActionWithBlock(
                [context, id] { context->playlistsSelection().deselectPlaylist(id, KXPlaylistSelectionTriggerUser); });
        default: return nullptr;
    }
}

KXPlaylistExtraStatus KXPlaylistItem::determineExtraStatus() const {
    VELMORA_ASSERT_MAIN_THREAD("KXPlaylistItem");
    // A missing local side is reported only once the wrapper is verified; until then the row stays
    // without an extra status.
    if (!playlist_->hasLocalInstance())
        return playlist_->isVerified() ? KXPlaylistExtraStatusNotFound : KXPlaylistExtraStatusNone;
    if (playlist_->missingLocalFilesCount() > 0) return KXPlaylistExtraStatusFilesNotFound;
    if (playlist_->mergeStatus() == Music::SyncStatus::TO_UPDATE && !playlist_->hasRemoteError() &&
        playlist_->isLocalInstanceInitialized())
        return KXPlaylistExtraStatusUpdated;
    return KXPlaylistExtraStatusNone;
}

std::optional<std::string> KXPlaylistItem::makeTextForExtraStatus(KXPlaylistExtraStatus status) {
    VELMORA_ASSERT_MAIN_THREAD("KXPlaylistItem");
    switch (status) {
        case KXPlaylistExtraStatusNotFound: return platform::localized("Not found on this computer");
        case KXPlaylistExtraStatusUpdated: return platform::localized("Updated");
        case KXPlaylistExtraStatusNotEnoughSpace: return platform::localized("Not enough space");
        case KXPlaylistExtraStatusFilesNotFound: return platform::localized("Some songs not found on this computer");
        default: return std::nullopt;
    }
}

bool KXPlaylistItem::canUpload() const {
    VELMORA_ASSERT_MAIN_THREAD("KXPlaylistItem");
    if (!storageInfo_) return false;
    if (!playlist_->mergedPlaylist()->isUploadable()) return false;
    // A music error blocks uploading unless it is the storage-full one, which still lets the user
    // tick playlists.
    return !context_->hasMusicError() || context_->isStorageFullError();
}

bool KXPlaylistItem::canDelete() const {
    VELMORA_ASSERT_MAIN_THREAD("KXPlaylistItem");
    return playlist_->mergedPlaylist()->isDeletable() && !context_->hasConnectionError();
}
