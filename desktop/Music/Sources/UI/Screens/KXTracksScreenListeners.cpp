/*
 * Passes reports from four model objects on to the callbacks in reactions_, after checking that
 * each report comes from the models' own object. Reports about the selection and about finished
 * operations are also compared with the playlist that shownItem() gives at that moment. A
 * cancelled upload is the exception among the outcomes: it calls no change reaction and is
 * recorded as an analytics event.
 */
#include "desktop/Music/Sources/UI/Screens/KXTracksScreenListeners.h"

#include "desktop/Music/Sources/UI/Analytics/KXMusicAnalytics.h"

// The handlers call the reactions without testing them, so all four must be set: calling an empty
// std::function throws.
KXTracksScreenListeners::KXTracksScreenListeners(const KXMusicScreenModels& models, Reactions reactions)
    : models_(models), reactions_(std::move(reactions)) {}

// Unregisters here so that no model is left with a pointer to a destroyed listener.
KXTracksScreenListeners::~KXTracksScreenListeners() { unregisterFromModels(); }

void KXTracksScreenListeners::registerWithModels() {
    if (registered_) return;
    registered_ = true;
    if (models_.playlistsSelection) models_.playlistsSelection->registerListener(this);
    if (models_.errorsController) models_.errorsController->registerListener(this);
    if (models_.playlistsSyncManager) models_.playlistsSyncManager->registerListener(this);
    if (models_.internalPlaylistsManager) models_.internalPlaylistsManager->registerListener(this);
}

// The pointers are read from models_ again, so they must still name the objects registered with; a
// pointer replaced in between would leave the old object holding this listener.
void KXTracksScreenListeners::unregisterFromModels() {
    if (!registered_) return;
    registered_ = false;
    if (models_.playlistsSelection) models_.playlistsSelection->unregisterListener(this);
    if (models_.errorsController) models_.errorsController->unregisterListener(this);
    if (models_.playlistsSyncManager) models_.playlistsSyncManager->unregisterListener(this);
    if (models_.internalPlaylistsManager) models_.internalPlaylistsManager->unregisterListener(this);
}

void KXTracksScreenListeners::playlistsSelectionDidChangePlaylist(KXPlaylistsSelection& selection,
                                                                  const std::string& playlistId,
                                                                  KXPlaylistSelectionTrigger, KXPlaylistSelectionState,
                                                                  KXPlaylistSelectionState) {
    const auto item = reactions_.shownItem();
    if (&selection == models_.playlistsSelection && item && playlistId == item->playlist()->playlistId())
        reactions_.playlistChanged();
}

void KXTracksScreenListeners::musicErrorsControllerDidChangeCurrentError(KXMusicErrorsController& controller) {
    // No playlist is compared here, since the current error is not tied to the one shown.
    if (&controller == models_.errorsController) reactions_.errorChanged();
}

void KXTracksScreenListeners::playlistsSyncManagerDidFinishOperation(KXPlaylistsSyncManager& manager,
                                                                     const OperationPtr& operation) {
    const auto item = reactions_.shownItem();
    // The order of the tests matters: the operation and the item are found to be non-null before
    // the last test reads their playlist ids.
    if (&manager != models_.playlistsSyncManager || !operation || !operation->isUpload() || !item ||
        operation->getPlaylistId() != item->playlist()->playlistId())
        return;
    const auto status = operation->getStatus();
    // An upload that finishes without an error, or with an error other than CANCELLED, records
    // nothing.
    if (status.state == Music::SyncServiceOperation::STATE_FINISHED && status.error &&
        status.error->code() == WebDav::Error::CANCELLED)
        KXMusicAnalytics::record("Playlist Details Page", "Transfer Cancel Button", "Tapped",
                                 KXMusicAnalytics::userIdOf(models_.loginManager));
}

void KXTracksScreenListeners::internalPlaylistsManagerStartAddingTracksPlaylistId(KXInternalPlaylistsManager& manager,
                                                                                  const std::string& playlistId) {
    // The id is passed on without asking shownItem(), so the reaction also hears of playlists that
    // are not shown and has to tell them apart itself.
    if (&manager == models_.internalPlaylistsManager) reactions_.addingTracksChanged(playlistId, true);
}

void KXTracksScreenListeners::internalPlaylistsManagerFinishAddingTracksPlaylistId(KXInternalPlaylistsManager& manager,
                                                                                   const std::string& playlistId) {
    if (&manager == models_.internalPlaylistsManager) reactions_.addingTracksChanged(playlistId, false);
}
