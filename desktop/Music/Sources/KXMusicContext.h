#pragma once
// The root of the music feature as the client shell sees it, doing the least:
// one context per program for one web-service environment, with its music
// login manager and its playlists sync manager. The music library, the
// transfers and the sign-in arrive with the music subsystem; until then the
// login manager only keeps its logged-in state and tells its listeners, and
// the sync manager reports whether a transfer runs.
//
// Main thread only. Listeners are not retained; they remove themselves
// before they go.

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

class KXMusicLoginManager;

class KXMusicLoginManagerListener {
public:
    virtual ~KXMusicLoginManagerListener() = default;
    virtual void musicLoginManagerDidLogin(KXMusicLoginManager&) {}
    virtual void musicLoginManagerDidLogout(KXMusicLoginManager&) {}
};

class KXMusicLoginManager {
public:
    bool isLoggedIn() const { return loggedIn_; }
    // Only when logged in: with RESET the login is dropped; either way the
    // listeners hear of a log-out.
    void logOutAndReset(bool reset);
    // Marks the login active and tells the listeners (the sign-in proper
    // comes with the music subsystem).
    void markLoggedIn();
    void registerListener(KXMusicLoginManagerListener* listener) { listeners_.push_back(listener); }
    void unregisterListener(KXMusicLoginManagerListener* listener) {
        listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
    }
    // The page mode of the online music sign-in.
    std::string pellimarLoginFlowMode() const { return "ipAddress"; }

private:
    bool loggedIn_ = false;
    std::vector<KXMusicLoginManagerListener*> listeners_;
};

class KXPlaylistsSyncManager {
public:
    // True while a music transfer runs.
    bool isSyncing() const { return syncing_; }
    void setSyncing(bool syncing) { syncing_ = syncing; }

private:
    bool syncing_ = false;
};

class KXMusicContext {
public:
    // ENVIRONMENT: 0 production, 1-3 the test hosts.
    static std::shared_ptr<KXMusicContext> initWithEnvinronment(int environment);
    // The environment of a main-page URL: 1, 2, 3 when its host begins with
    // "qa1", "qa2", "qa3", else 0.
    static int environmentForURL(const std::string& url);

    int environment() const { return environment_; }
    KXMusicLoginManager& loginManager() { return loginManager_; }
    KXPlaylistsSyncManager& playlistsSyncManager() { return syncManager_; }

private:
    explicit KXMusicContext(int environment) : environment_(environment) {}
    int environment_;
    KXMusicLoginManager loginManager_;
    KXPlaylistsSyncManager syncManager_;
};
