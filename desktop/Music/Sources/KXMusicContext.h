#pragma once
// The root of the music feature as the client shell sees it: one context per
// program for one web-service environment, with its music login manager, its
// playlists sync manager and the web API calls of the sign-in (the password
// grant, the account's trackers, the user's profile). The music library and
// the transfers arrive with the music subsystem; until then the sync manager
// only reports whether a transfer runs.
//
// Guarantees:
// - Thread. The login manager may be asked from any thread (see
//   KXMusicLoginManager.h). getTrackers and getUserInfo block their caller
//   until the web API answered: never call them on the main thread.
// - Login records. With the program's token keeper the login, its tracker
//   and its user are kept in the per-user store and come back at the next
//   start; without one the tokens live in memory and nothing is stored.
// - One sign-in, one token set: the calls of a sign-in share the token keeper
//   signInTokens() made, so that a pair refreshed (and rotated by the server)
//   by one call is the pair the next call and the login use. The page's or the
//   grant's first pair is never used again once it was refreshed.
//   loginWithUsername runs its requests on the context's sign-in queue and
//   its completion on the caller's own event loop (EventLoop::current()).
// - Tokens are never logged here; a refused or failed sign-in leaves no tokens
//   behind.
// - Without a request handler (setRequestHandler) every web API call fails
//   with CONNECTION_ERROR.
// Listeners are not retained; they remove themselves before they go.

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/ClientCommon/Site/AuthenticationManager.h"
#include "desktop/Music/Sources/Login/KXMusicLoginManager.h"
#include "common/ClientCommon/Site/OAuth.h"
#include "common/ClientCommon/Site/RequestHandler.h"
#include "common/ClientCommon/Site/Result.h"
#include "common/ClientCommon/Site/TrackerInfo.h"
#include "common/ClientCommon/Site/UserInfo.h"

namespace platform {
class TaskQueue;
}
namespace Music {
class TrackerManager;
}
namespace Site {
class API;
}

class KXPlaylistsSyncManager {
public:
    // True while a music transfer runs.
    bool isSyncing() const { return syncing_; }
    void setSyncing(bool syncing) { syncing_ = syncing; }

private:
    bool syncing_ = false;
};

class KXMusicContext : public std::enable_shared_from_this<KXMusicContext> {
public:
    // Tokens (empty when the sign-in failed), the first music-capable tracker
    // (none when the account has none) and the user id (none when unknown).
    using LoginCompletion = std::function<void(std::optional<Site::OAuth>, std::optional<Site::TrackerInfo>,
                                               std::optional<std::string>)>;

    // ENVIRONMENT: 0 production, 1-3 the test hosts. AUTHENTICATION: the
    // program's token keeper over the per-user store (KXAuthenticationManager::
    // createPtr()), or null for tokens in memory only and no stored records.
    static std::shared_ptr<KXMusicContext> initWithEnvinronment(
        int environment, std::shared_ptr<KXAuthenticationManager> authentication = nullptr);
    // The environment of a main-page URL: 1, 2, 3 when its host begins with
    // "qa1", "qa2", "qa3", else 0.
    static int environmentForURL(const std::string& url);
    ~KXMusicContext();

    int environment() const { return environment_; }
    KXMusicLoginManager& loginManager() { return *loginManager_; }
    Music::TrackerManager& trackerManager() { return *trackerManager_; }
    KXPlaylistsSyncManager& playlistsSyncManager() { return syncManager_; }

    // The web API's transport (set once, before the first call).
    void setRequestHandler(std::shared_ptr<Site::RequestHandler> handler) { handler_ = std::move(handler); }

    // Signs in with the password grant and picks the first music-capable
    // tracker of the account; COMPLETION runs on the caller's event loop.
    void loginWithUsername(const std::string& username, const std::string& password, LoginCompletion completion);
    // A token keeper of its own for one sign-in, holding CREDENTIALS: these
    // calls never change the signed-in user's tokens. Log in with its
    // currentTokens() once its calls are done (empty when a refresh was refused).
    static std::shared_ptr<Site::AuthenticationManager> signInTokens(const Site::OAuth& credentials);
    // The account's trackers, asked with the sign-in's TOKENS (blocks; not on the main thread).
    Site::Result<std::vector<Site::TrackerInfo>> getTrackers(
        const std::shared_ptr<Site::AuthenticationManager>& tokens) const;
    // The user's profile, asked with the sign-in's TOKENS (blocks; not on the main thread).
    Site::Result<Site::UserInfo> getUserInfo(const std::shared_ptr<Site::AuthenticationManager>& tokens) const;

private:
    KXMusicContext(int environment, std::shared_ptr<KXAuthenticationManager> authentication);
    std::shared_ptr<Site::API> apiWith(const std::shared_ptr<Site::AuthenticationManager>& tokens) const;

    int environment_;
    std::shared_ptr<Music::TrackerManager> trackerManager_;
    std::shared_ptr<KXMusicLoginManager> loginManager_;
    KXPlaylistsSyncManager syncManager_;
    std::shared_ptr<Site::RequestHandler> handler_;
    std::shared_ptr<platform::TaskQueue> signInQueue_;
};
