#pragma once
// The music feature's login: the web API's tokens (kept by the
// authentication manager), the music-capable tracker chosen at login (kept by
// the tracker manager) and the signed-in user, with listeners told when the
// login begins and ends.
//
// Guarantees:
// - Start. The login state is the authentication manager's: tokens kept from
//   an earlier run mean logged in, and the stored user and tracker records
//   come back with them (two empty strings when no user record is stored).
//   Without tokens the current tracker is reset (its stored record deleted).
// - Tokens followed. Every change of the authentication manager's tokens is
//   looked at on the main loop: a login whose tokens are gone (a sign-out
//   anywhere, a refused refresh) ends there as logOutAndReset(true) would
//   end it, and the listeners hear of it once.
// - Thread. The manager runs on the main thread: the login and the logout
//   are main-thread only (checked in debug builds and tests,
//   platform/base/MainThreadChecker.h), so listeners are told on the main
//   thread, with no lock held, in the order they were registered; a listener
//   may remove itself meanwhile. The state can be read from any thread (under
//   the manager's own mutex). Listeners are not retained: they remove
//   themselves before they go.
// - Records. The user record is written on one width-1 queue shared by all
//   login managers, under the storage's exclusive lock; a newer request
//   drops the writes still waiting, so the store ends with the last one. The
//   tracker record is written by the tracker manager on its own thread.
// - The log never shows a token, nor the watch's key unmasked.
// Nothing is thrown beyond std::bad_alloc.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/ClientCommon/Site/OAuth.h"
#include "common/ClientCommon/Site/TrackerInfo.h"
#include "common/ClientCommon/Site/UserInfo.h"
#include "desktop/Music/Sources/Site/KXAuthenticationManager.h"

namespace Music {
class SiteDataStorage;
class Tracker;
class TrackerManager;
}  // namespace Music

class KXMusicLoginManager;

class KXMusicLoginManagerListener {
public:
    virtual ~KXMusicLoginManagerListener() = default;
    virtual void musicLoginManagerDidLogin(KXMusicLoginManager&) {}
    virtual void musicLoginManagerDidLogout(KXMusicLoginManager&) {}
};

class KXMusicLoginManager : public KXAuthenticationManagerDelegate,
                            public std::enable_shared_from_this<KXMusicLoginManager> {
public:
    // Keeps the three, follows AUTHENTICATION's token changes and takes up
    // the login its tokens stand for (see Start). STORAGE may be null.
    static std::shared_ptr<KXMusicLoginManager> initWithAuthenticationManager(
        std::shared_ptr<KXAuthenticationManager> authentication, std::shared_ptr<Music::TrackerManager> trackers,
        std::shared_ptr<Music::SiteDataStorage> storage);
    ~KXMusicLoginManager() override;
    KXMusicLoginManager(const KXMusicLoginManager&) = delete;
    KXMusicLoginManager& operator=(const KXMusicLoginManager&) = delete;

    // Any thread, as the other readers of the state below.
    bool isLoggedIn() const;
    // Needs both tokens and a tracker that supports music: authenticates,
    // makes TRACKER current, keeps USER, tells the listeners. Answers whether
    // logged in afterwards (a refused authentication leaves the state as it was).
    bool logInWithCredentials(const Site::OAuth& credentials, const Site::TrackerInfo& tracker,
                              const Site::UserInfo& user);
    // Only when logged in: with RESET the tokens, the current tracker and the
    // user record (stored ones too) are dropped and the login ends; either way
    // the listeners hear of a log-out.
    void logOutAndReset(bool reset);

    // Any thread.
    Site::UserInfo userInfo() const;
    void setUserInfo(const Site::UserInfo& user);
    // The current tracker, or null. Any thread.
    std::shared_ptr<Music::Tracker> musicTracker() const;
    // The current tracker's record, or none. Any thread.
    std::optional<Site::TrackerInfo> currentTracker() const;

    const std::shared_ptr<KXAuthenticationManager>& authenticationManager() const { return authentication_; }

    void registerListener(KXMusicLoginManagerListener* listener);
    void unregisterListener(KXMusicLoginManagerListener* listener);
    // The page mode of the online music sign-in.
    std::string pellimarLoginFlowMode() const { return "ipAddress"; }

    // Runs every user-record write asked for so far (shutdown, tests).
    static void waitForPendingWrites();

    // KXAuthenticationManagerDelegate: any thread; only posts to the main loop.
    void authenticationManagerDidUpdate() override;

private:
    KXMusicLoginManager(std::shared_ptr<KXAuthenticationManager> authentication,
                        std::shared_ptr<Music::TrackerManager> trackers,
                        std::shared_ptr<Music::SiteDataStorage> storage);
    // Takes up the login the tokens stand for.
    void restoreLogin();
    void saveUserInfo(const Site::UserInfo& user);
    void clearUserInfo();
    void notify(bool didLogin);

    const std::shared_ptr<KXAuthenticationManager> authentication_;
    const std::shared_ptr<Music::TrackerManager> trackerManager_;
    const std::shared_ptr<Music::SiteDataStorage> storage_;
    mutable std::mutex mutex_;
    bool loggedIn_ = false;
    Site::UserInfo user_;
    std::vector<KXMusicLoginManagerListener*> listeners_;
};
