#pragma once
// What the playlist details screen hears: the selection, the errors
// controller, the sync manager and the user-made playlists manager of the
// screen's models, each turned into one of the screen's few reactions.
//
// Guarantees:
// - Registered with the four models' objects (those present) between
//   registerWithModels() and unregisterFromModels() or the end of the object,
//   and with none otherwise; both calls may be repeated.
// - Reports from an object other than the models' own are passed over.
// - A selection change reaches `playlistChanged` only for the playlist shown
//   (`shownItem`); an error change always reaches `errorChanged`.
// - The user-made playlists manager may report from any thread:
//   `addingTracksChanged` is called on that thread, with the playlist id as
//   reported; the screen hands it to the main loop itself.
// - Event: feature "Music", view "Playlist Details Page", element
//   "Transfer Cancel Button", action "Tapped" when an upload of the playlist
//   shown ends cancelled.

#include <functional>
#include <memory>
#include <string>

#include "desktop/Music/Sources/Context/KXMusicErrorsController.h"
#include "desktop/Music/Sources/Library/KXInternalPlaylistsManager.h"
#include "desktop/Music/Sources/Managers/KXPlaylistsSyncManager.h"
#include "desktop/Music/Sources/Model/KXPlaylistItem.h"
#include "desktop/Music/Sources/Settings/KXPlaylistsSelection.h"
#include "desktop/Music/Sources/UI/Screens/KXMusicScreenModels.h"

class KXTracksScreenListeners : public KXPlaylistsSelectionListener,
                                public KXMusicErrorsControllerListener,
                                public KXPlaylistsSyncManagerListener,
                                public KXInternalPlaylistsManagerListener {
public:
    struct Reactions {
        std::function<std::shared_ptr<KXPlaylistItem>()> shownItem;
        std::function<void()> playlistChanged;
        std::function<void()> errorChanged;
        std::function<void(const std::string& playlistId, bool adding)> addingTracksChanged;
    };

    // MODELS must outlive this object.
    KXTracksScreenListeners(const KXMusicScreenModels& models, Reactions reactions);
    ~KXTracksScreenListeners() override;
    KXTracksScreenListeners(const KXTracksScreenListeners&) = delete;
    KXTracksScreenListeners& operator=(const KXTracksScreenListeners&) = delete;

    void registerWithModels();
    void unregisterFromModels();

    void playlistsSelectionDidChangePlaylist(KXPlaylistsSelection& selection, const std::string& playlistId,
                                             KXPlaylistSelectionTrigger trigger, KXPlaylistSelectionState oldState,
                                             KXPlaylistSelectionState newState) override;
    void musicErrorsControllerDidChangeCurrentError(KXMusicErrorsController& controller) override;
    void playlistsSyncManagerDidFinishOperation(KXPlaylistsSyncManager& manager,
                                                const OperationPtr& operation) override;
    void internalPlaylistsManagerStartAddingTracksPlaylistId(KXInternalPlaylistsManager& manager,
                                                             const std::string& playlistId) override;
    void internalPlaylistsManagerFinishAddingTracksPlaylistId(KXInternalPlaylistsManager& manager,
                                                              const std::string& playlistId) override;

private:
    const KXMusicScreenModels& models_;
    const Reactions reactions_;
    bool registered_ = false;
};
