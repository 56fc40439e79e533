/*
 * Gathers plain pointers to the models of one music context into a single value, together with two
 * shared pointers that keep that context alive while the value is held.
 */
#include "desktop/Music/Sources/UI/Screens/KXMusicScreenModels.h"

#include "desktop/Music/Sources/Context/KXMusicContext.h"

KXMusicScreenModels KXMusicScreenModels::ofContext(const std::shared_ptr<KXMusicContext>& context) {
    KXMusicScreenModels models;
    // Without a context each pointer stays null, so a caller has to test a model before using it.
    if (!context) return models;
    models.playlistsSelection = &context->playlistsSelection();
    models.playlistsSyncManager = &context->playlistsSyncManager();
    models.refreshManager = &context->refreshManager();
    models.errorsController = &context->errorsController();
    models.settings = &context->settings();
    models.loginManager = &context->loginManager();
    models.internalPlaylistsManager = &context->localPlaylistsManager().internalPlaylistsManager();
    // The provider lives as long as the context, which keepAlive holds.
    models.artworksProvider = std::shared_ptr<KXArtworksProvider>(context, &context->artworksProvider());
    models.keepAlive = context;
    return models;
}
