/*
 * Registers one object with the context's managers and the playlists list, and passes their
 * reports on as calls of the screen's functions. Each handler first compares the sender's address
 * with the object it registered with, then calls the matching reaction directly. The reactions are
 * called without a check for empty ones, and an empty std::function throws when called, so the
 * screen must fill in each of them. Two flags, one for the main group and one for the errors
 * controller, record what stop() has to undo.
 */
#include "desktop/Music/Sources/UI/Screens/KXMusicScreenListeners.h"

#include "platform/base/MainThreadChecker.h"

KXMusicScreenListeners::KXMusicScreenListeners(KXMusicContext& context, KXPlaylistsViewController& list,
                                               Reactions reactions)
    : context_(context), list_(list), reactions_(std::move(reactions)) {}

// Makes the end of this object unregister whatever is still registered, so no manager keeps a
// pointer to it. The context and the list are used here, and stop() asserts the main thread, so
// the release must happen there too.
KXMusicScreenListeners::~KXMusicScreenListeners() { stop(); }

void KXMusicScreenListeners::start() {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicScreenListeners");
    if (started_) return;
    // Set before the first registration, so a call that came back into start() from one of them
    // would return at once instead of registering twice.
    started_ = true;
    context_.deviceManager().registerListener(this);
    context_.refreshManager().registerListener(this);
    context_.playlistsSyncManager().registerListener(this);
    context_.settings().registerListener(this);
    context_.localPlaylistsManager().internalPlaylistsManager().registerListener(this);
    list_.setDelegate(this);
}

// Has its own flag and does not look at started_: keeping it after start() and after the first
// drawing of the error is up to the caller. A repeated call registers nothing.
void KXMusicScreenListeners::startErrors() {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicScreenListeners");
    if (errorsStarted_) return;
    errorsStarted_ = true;
    context_.errorsController().registerListener(this);
}

void KXMusicScreenListeners::stop() {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicScreenListeners");
    // Each group is undone only if it was started, so stop() is harmless before start(), after an
    // earlier stop(), or when startErrors() was never reached.
    if (started_) {
        context_.refreshManager().unregisterListener(this);
        context_.playlistsSyncManager().unregisterListener(this);
        context_.deviceManager().unregisterListener(this);
    }
    if (errorsStarted_) context_.errorsController().unregisterListener(this);
    if (started_) {
        context_.settings().unregisterListener(this);
        context_.localPlaylistsManager().internalPlaylistsManager().unregisterListener(this);
        // The list holds a single delegate. If another object has taken that place since start(),
        // it is left there.
        if (list_.delegate() == this) list_.setDelegate(nullptr);
    }
    // Both flags fall together, so a later start() and startErrors() register everything anew.
    started_ = errorsStarted_ = false;
}

void KXMusicScreenListeners::musicDeviceManagerDidChangeDevice(KXMusicDeviceManager& manager) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicScreenListeners");
    if (&manager == &context_.deviceManager()) reactions_.deviceChanged();
}

void KXMusicScreenListeners::musicDeviceManagerDidChangeConnectionStatus(KXMusicDeviceManager& manager,
                                                                         Music::ConnectionStatus,
                                                                         Music::ConnectionStatus to) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicScreenListeners");
    // The old state is not looked at: any report whose new state is disconnected calls the
    // reaction, whatever came before, and a change to another state is dropped here.
    if (&manager == &context_.deviceManager() && to.state_ == Music::ConnectionStatus::STATE_DISCONNECTED)
        reactions_.watchDisconnected();
}

void KXMusicScreenListeners::refreshManagerDidBeginRefresh(KXMusicRefreshManager& manager) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicScreenListeners");
    if (&manager == &context_.refreshManager()) reactions_.refreshBegan();
}

void KXMusicScreenListeners::refreshManagerDidEndRefresh(KXMusicRefreshManager& manager) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicScreenListeners");
    if (&manager == &context_.refreshManager()) reactions_.refreshEnded();
}

void KXMusicScreenListeners::musicSettingsDidChangeFolders(KXMusicSettings& settings) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicScreenListeners");
    if (&settings == &context_.settings()) reactions_.foldersChanged();
}

void KXMusicScreenListeners::musicSettingsDidChangeSearchITunesOption(KXMusicSettings& settings) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicScreenListeners");
    // The music-library option shares the folders' reaction; the sender is checked in the handler
    // called here.
    musicSettingsDidChangeFolders(settings);
}

void KXMusicScreenListeners::musicSettingsDidFailToSave(KXMusicSettings& settings, const platform::Error& error) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicScreenListeners");
    if (&settings == &context_.settings()) reactions_.settingsNotSaved(error);
}

void KXMusicScreenListeners::internalPlaylistsManagerDidFailToSave(KXInternalPlaylistsManager& manager,
                                                                   const platform::Error& error) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicScreenListeners");
    if (&manager == &context_.localPlaylistsManager().internalPlaylistsManager()) reactions_.playlistNotSaved(error);
}

void KXMusicScreenListeners::playlistsSyncManagerDidStartSync(KXPlaylistsSyncManager& manager) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicScreenListeners");
    if (&manager == &context_.playlistsSyncManager()) reactions_.syncStarted();
}

void KXMusicScreenListeners::playlistsSyncManagerDidFinishSyncWithResult(KXPlaylistsSyncManager& manager,
                                                                         const ResultPtr& result) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicScreenListeners");
    if (&manager == &context_.playlistsSyncManager()) reactions_.syncFinished(result);
}

// The operation itself is not passed on: the reaction learns only that the transfer moved, not
// which operation did so.
void KXMusicScreenListeners::playlistsSyncManagerDidStartOperation(KXPlaylistsSyncManager& manager,
                                                                   const OperationPtr&) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicScreenListeners");
    if (&manager == &context_.playlistsSyncManager()) reactions_.transferProgressed();
}

void KXMusicScreenListeners::playlistsSyncManagerDidFinishOperation(KXPlaylistsSyncManager& manager,
                                                                    const OperationPtr& operation) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicScreenListeners");
    // A finished operation counts as the same kind of progress as a started one, so an operation
    // that reports both calls the reaction twice.
    playlistsSyncManagerDidStartOperation(manager, operation);
}

void KXMusicScreenListeners::playlistsViewControllerDidSelectPlaylistWithId(KXPlaylistsViewController& controller,
                                                                            const std::string& playlistId) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicScreenListeners");
    // The id goes on as the list gave it; whether a playlist with that id still exists is not
    // checked here, nor for renaming and deleting below.
    if (&controller == &list_) reactions_.playlistPicked(playlistId);
}

void KXMusicScreenListeners::playlistsViewControllerShowMusicSettings(KXPlaylistsViewController& controller) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicScreenListeners");
    if (&controller == &list_) reactions_.musicSettingsWanted();
}

void KXMusicScreenListeners::playlistsViewControllerRenamePlaylistWithId(KXPlaylistsViewController& controller,
                                                                         const std::string& playlistId) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicScreenListeners");
    if (&controller == &list_) reactions_.playlistRenameWanted(playlistId);
}

void KXMusicScreenListeners::playlistsViewControllerDeletePlaylistWithId(KXPlaylistsViewController& controller,
                                                                         const std::string& playlistId) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicScreenListeners");
    if (&controller == &list_) reactions_.playlistDeleteWanted(playlistId);
}

void KXMusicScreenListeners::musicErrorsControllerDidChangeCurrentError(KXMusicErrorsController& controller) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicScreenListeners");
    // The report carries no error, so the controller is asked for it now. The reaction therefore
    // gets the error current at this moment, even if it changed again after the report was sent.
    if (&controller == &context_.errorsController()) reactions_.errorChanged(controller.currentError());
}
