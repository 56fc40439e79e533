/*
 * Funnels the reports of four model objects into a handful of callbacks supplied at construction.
 * One flag covers all four registrations, so they are made and undone together. Each handler
 * checks the thread, then compares the sender's address with the models' pointer before it calls
 * its reaction. The models are held by reference and read again on every call, so their pointers
 * must be the same when unregistering as they were when registering.
 */
#include "desktop/Music/Sources/UI/Screens/KXPlaylistsScreenListeners.h"

#include "desktop/Music/Sources/UI/Analytics/KXMusicAnalytics.h"
#include "platform/base/MainThreadChecker.h"

// Every member of `reactions` must be set: the handlers call them unchecked, and calling an empty
// std::function throws std::bad_function_call.
KXPlaylistsScreenListeners::KXPlaylistsScreenListeners(const KXMusicScreenModels& models, Reactions reactions)
    : models_(models), reactions_(std::move(reactions)) {}

// Unregistering asserts the main thread, so this object must also be destroyed there.
KXPlaylistsScreenListeners::~KXPlaylistsScreenListeners() { unregisterFromModels(); }

void KXPlaylistsScreenListeners::registerWithModels() {
    VELMORA_ASSERT_MAIN_THREAD("KXPlaylistsScreenListeners");
    // The flag records the call, not which models were present: one that was null at that time is
    // not picked up by calling again, only after unregisterFromModels().
    if (registered_) return;
    registered_ = true;
    if (models_.refreshManager) models_.refreshManager->registerListener(this);
    if (models_.playlistsSelection) models_.playlistsSelection->registerListener(this);
    if (models_.playlistsSyncManager) models_.playlistsSyncManager->registerListener(this);
    if (models_.errorsController) models_.errorsController->registerListener(this);
}

void KXPlaylistsScreenListeners::unregisterFromModels() {
    VELMORA_ASSERT_MAIN_THREAD("KXPlaylistsScreenListeners");
    // Lets the destructor follow an explicit unregisterFromModels() without unregistering twice.
    if (!registered_) return;
    registered_ = false;
    if (models_.refreshManager) models_.refreshManager->unregisterListener(this);
    if (models_.playlistsSelection) models_.playlistsSelection->unregisterListener(this);
    if (models_.playlistsSyncManager) models_.playlistsSyncManager->unregisterListener(this);
    if (models_.errorsController) models_.errorsController->unregisterListener(this);
}

void KXPlaylistsScreenListeners::refreshManagerDidBeginRefresh(KXMusicRefreshManager& manager) {
    VELMORA_ASSERT_MAIN_THREAD("KXPlaylistsScreenListeners");
    // A null model pointer fails this test too, as the address of a reference is not null. Leaving
    // early also keeps the usage event from being recorded for another manager.
    if (&manager != models_.refreshManager) return;
    reactions_.refreshBegan();
    KXMusicAnalytics::record("Playlist List View", "List Spinner | Start", "Viewed",
                             KXMusicAnalytics::userIdOf(models_.loginManager));
}

void KXPlaylistsScreenListeners::refreshManagerDidEndRefresh(KXMusicRefreshManager& manager) {
    VELMORA_ASSERT_MAIN_THREAD("KXPlaylistsScreenListeners");
    if (&manager == models_.refreshManager) reactions_.refreshEnded();
}

void KXPlaylistsScreenListeners::playlistsSyncManagerDidStartSync(KXPlaylistsSyncManager& manager) {
    VELMORA_ASSERT_MAIN_THREAD("KXPlaylistsScreenListeners");
    if (&manager == models_.playlistsSyncManager) reactions_.syncChanged();
}

// The result is dropped: a failed sync and a successful one give the same syncChanged() as a
// start, so the reaction has to read the current state for itself.
void KXPlaylistsScreenListeners::playlistsSyncManagerDidFinishSyncWithResult(KXPlaylistsSyncManager& manager,
                                                                             const ResultPtr&) {
    VELMORA_ASSERT_MAIN_THREAD("KXPlaylistsScreenListeners");
    if (&manager == models_.playlistsSyncManager) reactions_.syncChanged();
}

void KXPlaylistsScreenListeners::musicErrorsControllerDidChangeCurrentError(KXMusicErrorsController& controller) {
    VELMORA_ASSERT_MAIN_THREAD("KXPlaylistsScreenListeners");
    if (&controller == models_.errorsController) reactions_.errorChanged();
}

// The old and new states are not passed on; a reaction that needs them must ask the selection by
// playlist id. The trigger shrinks to a flag: KXPlaylistSelectionTriggerUser gives byUser true,
// any other trigger gives false.
void KXPlaylistsScreenListeners::playlistsSelectionDidChangePlaylist(KXPlaylistsSelection& selection,
                                                                     const std::string& playlistId,
                                                                     KXPlaylistSelectionTrigger trigger,
                                                                     KXPlaylistSelectionState,
                                                                     KXPlaylistSelectionState) {
    VELMORA_ASSERT_MAIN_THREAD("KXPlaylistsScreenListeners");
    if (&selection == models_.playlistsSelection)
        reactions_.playlistChanged(playlistId, trigger == KXPlaylistSelectionTriggerUser);
}
