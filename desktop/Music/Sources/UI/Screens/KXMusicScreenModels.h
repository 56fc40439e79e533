#pragma once
// What the playlist screens read and change of the music context: its view
// models, borrowed. The context owns them and outlives every screen (the
// screens keep it alive through keepAlive). A model left null is one the
// screens do without: they register with it, ask it and tell it nothing.
//
// Listener calls of the screens first check that the sender is the model
// named here (the context's own object).

#include <memory>

class KXArtworksProvider;
class KXMusicContext;
class KXInternalPlaylistsManager;
class KXMusicErrorsController;
class KXMusicLoginManager;
class KXMusicRefreshManager;
class KXMusicSettings;
class KXPlaylistsSelection;
class KXPlaylistsSyncManager;

struct KXMusicScreenModels {
    KXPlaylistsSelection* playlistsSelection = nullptr;
    KXPlaylistsSyncManager* playlistsSyncManager = nullptr;
    KXMusicRefreshManager* refreshManager = nullptr;
    KXMusicErrorsController* errorsController = nullptr;
    KXMusicSettings* settings = nullptr;
    KXMusicLoginManager* loginManager = nullptr;
    // The user-made playlists manager of the local playlists manager.
    KXInternalPlaylistsManager* internalPlaylistsManager = nullptr;
    std::shared_ptr<KXArtworksProvider> artworksProvider;
    std::shared_ptr<const void> keepAlive;

    // CONTEXT's own models (every one set), CONTEXT kept alive.
    static KXMusicScreenModels ofContext(const std::shared_ptr<KXMusicContext>& context);
};
