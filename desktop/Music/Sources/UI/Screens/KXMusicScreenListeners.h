#pragma once
// What the main music screen hears while its page is open: the device
// manager, the refresh manager, the settings, the user-made playlists, the
// sync manager and the errors controller of its context, and the playlists list it shows, each
// turned into one of the screen's reactions.
//
// Guarantees:
// - Main thread only.
// - Registered with the context's objects and the list's delegate between
//   start() and stop() or the end of this object, and with none otherwise;
//   both calls may be repeated. The errors controller is registered last,
//   once the screen drew the current error (startErrors()).
// - Reports from an object other than the context's own (or the list given)
//   are passed over. A connection change reaches `watchDisconnected` only
//   when the new state is disconnected.

#include <functional>
#include <memory>
#include <string>

#include "desktop/Music/Sources/Context/KXMusicContext.h"
#include "desktop/Music/Sources/Managers/KXMusicRefreshManager.h"
#include "desktop/Music/Sources/UI/Screens/KXPlaylistsViewController.h"

class KXMusicScreenListeners : public KXMusicDeviceManagerListener,
                               public KXMusicRefreshManagerListener,
                               public KXPlaylistsSyncManagerListener,
                               public KXPlaylistsViewControllerDelegate,
                               public KXMusicErrorsControllerListener,
                               public KXMusicSettingsListener,
                               public KXInternalPlaylistsManagerListener {
public:
    struct Reactions {
        std::function<void()> deviceChanged;
        std::function<void()> watchDisconnected;
        std::function<void()> refreshBegan;
        std::function<void()> refreshEnded;
        // The music folders or the music-library option changed.
        std::function<void()> foldersChanged;
        std::function<void()> syncStarted;
        std::function<void(const KXPlaylistsSyncManager::ResultPtr& result)> syncFinished;
        // An operation of the sync started or finished.
        std::function<void()> transferProgressed;
        std::function<void(KXMusicError error)> errorChanged;
        std::function<void(const std::string& playlistId)> playlistPicked;
        std::function<void()> musicSettingsWanted;
        // F2 or Delete on a row of the list.
        std::function<void(const std::string&playlistId)> playlistRenameWanted, playlistDeleteWanted;
        // A change of the settings (a tick among them) could not be written.
        std::function<void(const platform::Error& error)> settingsNotSaved;
        // An edit of a user-made playlist could not be saved, and was not made.
        std::function<void(const platform::Error& error)> playlistNotSaved;
    };

    // CONTEXT and LIST must outlive this object.
    KXMusicScreenListeners(KXMusicContext& context, KXPlaylistsViewController& list, Reactions reactions);
    ~KXMusicScreenListeners() override;
    KXMusicScreenListeners(const KXMusicScreenListeners&) = delete;
    KXMusicScreenListeners& operator=(const KXMusicScreenListeners&) = delete;

    void start();
    void startErrors();
    void stop();

    void musicDeviceManagerDidChangeDevice(KXMusicDeviceManager& manager) override;
    void musicDeviceManagerDidChangeConnectionStatus(KXMusicDeviceManager& manager, Music::ConnectionStatus from,
                                                     Music::ConnectionStatus to) override;
    void refreshManagerDidBeginRefresh(KXMusicRefreshManager& manager) override;
    void refreshManagerDidEndRefresh(KXMusicRefreshManager& manager) override;
    void musicSettingsDidChangeFolders(KXMusicSettings& settings) override;
    void musicSettingsDidChangeSearchITunesOption(KXMusicSettings& settings) override;
    void musicSettingsDidFailToSave(KXMusicSettings& settings, const platform::Error& error) override;
    void internalPlaylistsManagerDidFailToSave(KXInternalPlaylistsManager& manager,
                                               const platform::Error& error) override;
    void playlistsSyncManagerDidStartSync(KXPlaylistsSyncManager& manager) override;
    void playlistsSyncManagerDidFinishSyncWithResult(KXPlaylistsSyncManager& manager, const ResultPtr& result) override;
    void playlistsSyncManagerDidStartOperation(KXPlaylistsSyncManager& manager, const OperationPtr& operation) override;
    void playlistsSyncManagerDidFinishOperation(KXPlaylistsSyncManager& manager,
                                                const OperationPtr& operation) override;
    void playlistsViewControllerDidSelectPlaylistWithId(KXPlaylistsViewController& controller,
                                                        const std::string& playlistId) override;
    void playlistsViewControllerShowMusicSettings(KXPlaylistsViewController& controller) override;
    void playlistsViewControllerRenamePlaylistWithId(KXPlaylistsViewController& controller,
                                                     const std::string& playlistId) override;
    void playlistsViewControllerDeletePlaylistWithId(KXPlaylistsViewController& controller,
                                                     const std::string& playlistId) override;
    void musicErrorsControllerDidChangeCurrentError(KXMusicErrorsController& controller) override;

private:
    KXMusicContext& context_;
    KXPlaylistsViewController& list_;
    const Reactions reactions_;
    bool started_ = false, errorsStarted_ = false;
};
