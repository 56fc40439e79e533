#pragma once
// What the playlists list hears: the refresh manager, the selection, the
// sync manager and the errors controller of the list's models, each turned
// into one of the list's few reactions.
//
// Guarantees:
// - Main thread only.
// - Registered with the four models' objects (those present) between
//   registerWithModels() and unregisterFromModels() or the end of the object,
//   and with none otherwise; both calls may be repeated.
// - Reports from an object other than the models' own are passed over.
// - Event: feature "Music", view "Playlist List View", "List Spinner | Start"
//   Viewed when a refresh begins (after `refreshBegan`).

#include <functional>
#include <string>

#include "desktop/Music/Sources/Context/KXMusicErrorsController.h"
#include "desktop/Music/Sources/Managers/KXMusicRefreshManager.h"
#include "desktop/Music/Sources/Managers/KXPlaylistsSyncManager.h"
#include "desktop/Music/Sources/Settings/KXPlaylistsSelection.h"
#include "desktop/Music/Sources/UI/Screens/KXMusicScreenModels.h"

class KXPlaylistsScreenListeners : public KXMusicRefreshManagerListener,
                                   public KXPlaylistsSelectionListener,
                                   public KXPlaylistsSyncManagerListener,
                                   public KXMusicErrorsControllerListener {
public:
    struct Reactions {
        std::function<void()> refreshBegan;
        std::function<void()> refreshEnded;
        // A sync began or ended.
        std::function<void()> syncChanged;
        std::function<void()> errorChanged;
        std::function<void(const std::string& playlistId, bool byUser)> playlistChanged;
    };

    // MODELS must outlive this object.
    KXPlaylistsScreenListeners(const KXMusicScreenModels& models, Reactions reactions);
    ~KXPlaylistsScreenListeners() override;
    KXPlaylistsScreenListeners(const KXPlaylistsScreenListeners&) = delete;
    KXPlaylistsScreenListeners& operator=(const KXPlaylistsScreenListeners&) = delete;

    void registerWithModels();
    void unregisterFromModels();

    void refreshManagerDidBeginRefresh(KXMusicRefreshManager& manager) override;
    void refreshManagerDidEndRefresh(KXMusicRefreshManager& manager) override;
    void playlistsSyncManagerDidStartSync(KXPlaylistsSyncManager& manager) override;
    void playlistsSyncManagerDidFinishSyncWithResult(KXPlaylistsSyncManager& manager, const ResultPtr&) override;
    void playlistsSelectionDidChangePlaylist(KXPlaylistsSelection& selection, const std::string& playlistId,
                                             KXPlaylistSelectionTrigger trigger, KXPlaylistSelectionState oldState,
                                             KXPlaylistSelectionState newState) override;
    void musicErrorsControllerDidChangeCurrentError(KXMusicErrorsController& controller) override;

private:
    const KXMusicScreenModels& models_;
    const Reactions reactions_;
    bool registered_ = false;
};
