/*
 * Joins tokens, current tracker and user record into one login. A login must pass authentication,
 * then updates the state under the mutex, the tracker manager, the stored user and at last the
 * listeners. A logout with reset undoes the same places; one without only tells the listeners.
 * Token changes come back as checks posted to the main loop, which may end the login.
 */
#include "desktop/Music/Sources/Login/KXMusicLoginManager.h"

#include <algorithm>

#include "common/ClientCommon/Music/Engine/SiteDataStorage.h"
#include "common/ClientCommon/Music/Engine/TrackerManager.h"
#include "common/Logging/KXLog.h"
#include "desktop/Music/Sources/Login/KXSiteDataStorage.h"
#include "desktop/Music/Sources/Site/KXLatestWriteQueue.h"
#include "platform/base/EventLoop.h"
#include "platform/base/MainThreadRelease.h"
#include "platform/base/MainThreadChecker.h"

namespace {

constexpr const char* kClassName = "KXMusicLoginManager";

// The one queue of the user-record writes, shared by all login managers.
KXLatestWriteQueue& storageOperationsQueue() {
    // Allocated and never deleted, so no static destructor takes the queue away at exit while a
    // write may still run.
    static auto* shared = new KXLatestWriteQueue("com.korvex.KXMusicLoginManager.storage");  // lives to the end
    return *shared;
}

}  // namespace

std::shared_ptr<KXMusicLoginManager> KXMusicLoginManager::initWithAuthenticationManager(
    std::shared_ptr<KXAuthenticationManager> authentication, std::shared_ptr<Music::TrackerManager> trackers,
    std::shared_ptr<Music::SiteDataStorage> storage) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicLoginManager");
    if (!authentication || !trackers) return nullptr;
    auto manager = platform::makeMainThreadShared(
        new KXMusicLoginManager(std::move(authentication), std::move(trackers), std::move(storage)));
    // Set only once the shared pointer exists, because a token change calls weak_from_this(). It
    // comes before restoreLogin() so that a change during the restore is still posted and looked
    // at afterwards.
    manager->authentication_->setDelegate(manager.get());
    manager->restoreLogin();
    return manager;
}

KXMusicLoginManager::KXMusicLoginManager(std::shared_ptr<KXAuthenticationManager> authentication,
                                         std::shared_ptr<Music::TrackerManager> trackers,
                                         std::shared_ptr<Music::SiteDataStorage> storage)
    : authentication_(std::move(authentication)), trackerManager_(std::move(trackers)), storage_(std::move(storage)) {}

KXMusicLoginManager::~KXMusicLoginManager() {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicLoginManager");
    authentication_->setDelegate(nullptr);
}

void KXMusicLoginManager::restoreLogin() {
    const bool loggedIn = authentication_->isAuthenticated();
    Site::UserInfo user;
    std::optional<Site::TrackerInfo> tracker;
    if (loggedIn) {
        Music::SiteDataStorage::Reader reader(storage_);
        user = reader.loadUser().value_or(Site::UserInfo());
        tracker = reader.loadTracker();
    }
    {
        // The storage was read before this lock, so threads asking for the state do not wait on
        // the store.
        std::lock_guard<std::mutex> lock(mutex_);
        loggedIn_ = loggedIn;
        user_ = user;
    }
    // Three cases: a stored tracker becomes current; a login without a stored one leaves the
    // tracker manager as it is; no login resets it.
    if (tracker)
        trackerManager_->setCurrentTrackerInfo(*tracker);
    else if (!loggedIn)
        trackerManager_->resetCurrentTracker();
    KXLogInfo("[%s] Login: %s at start", kClassName, loggedIn ? "logged in" : "not logged in");
}

bool KXMusicLoginManager::isLoggedIn() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return loggedIn_;
}

bool KXMusicLoginManager::logInWithCredentials(const Site::OAuth& credentials, const Site::TrackerInfo& tracker,
                                               const Site::UserInfo& user) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicLoginManager");
    if (credentials.accessToken.empty() || credentials.refreshToken.empty()) {
        KXLogInfo("[%s] Login: Invalid OAuth tokens", kClassName);
        return false;
    }
    const std::string trackerText = KXSiteDataStorage::trackerDebugText(tracker);
    if (!tracker.isMusicSupported()) {
        KXLogInfo("[%s] Login: Invalid tracker (%s)", kClassName, trackerText.c_str());
        return false;
    }
    if (!authentication_->authenticate(credentials)) {
        KXLogInfo("[%s] Login: Authentication failed", kClassName);
        // A refused attempt can still answer true: someone already logged in stays so, with the
        // old user and tracker.
        return isLoggedIn();
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        loggedIn_ = true;
        user_ = user;
    }
    trackerManager_->setCurrentTrackerInfo(tracker);
    saveUserInfo(user);
    KXLogInfo("[%s] Login: Logged in (%s)", kClassName, trackerText.c_str());
    notify(true);
    return true;
}

void KXMusicLoginManager::logOutAndReset(bool reset) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicLoginManager");
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // With reset the first call clears the flag, so a second one stops here and tells nobody.
        // Without reset the flag stays, and each call tells the listeners again.
        if (!loggedIn_) return;
        if (reset) {
            loggedIn_ = false;
            user_ = Site::UserInfo();
        }
    }
    KXLogInfo("[%s] Login: Logged out (reset=%s)", kClassName, reset ? "YES" : "NO");
    if (reset) {
        authentication_->resetAuthentication();
        trackerManager_->resetCurrentTracker();
        // Replaces a save still waiting from a login just before, so the user record cannot come
        // back after the delete.
        clearUserInfo();
    }
    notify(false);
}

void KXMusicLoginManager::authenticationManagerDidUpdate() {
    platform::EventLoop::main().post([weak = weak_from_this()] {
        auto self = weak.lock();
        // The state is looked at when the task runs, not when the change came. Tokens merely
        // replaced still count as authenticated, and after logOutAndReset(true) the flag is
        // already false, so its own token reset causes no second log-out.
        if (self && self->isLoggedIn() && !self->authentication_->isAuthenticated()) self->logOutAndReset(true);
    });
}

// ---- Records ----

Site::UserInfo KXMusicLoginManager::userInfo() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return user_;
}

// Changes the copy in memory only; the stored record stays and no listener is told.
void KXMusicLoginManager::setUserInfo(const Site::UserInfo& user) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicLoginManager");
    std::lock_guard<std::mutex> lock(mutex_);
    user_ = user;
}

std::shared_ptr<Music::Tracker> KXMusicLoginManager::musicTracker() const {
    return trackerManager_->getCurrentTracker();
}

std::optional<Site::TrackerInfo> KXMusicLoginManager::currentTracker() const {
    const auto tracker = musicTracker();
    if (!tracker) return std::nullopt;
    return tracker->getInfo();
}

void KXMusicLoginManager::saveUserInfo(const Site::UserInfo& user) {
    // The task owns copies of the storage pointer and the user, so it can run after this manager
    // is gone.
    storageOperationsQueue().replaceWaitingWrites(
        [storage = storage_, user] { Music::SiteDataStorage::Writer(storage).saveUser(user); });
}

void KXMusicLoginManager::clearUserInfo() {
    storageOperationsQueue().replaceWaitingWrites(
        [storage = storage_] { Music::SiteDataStorage::Writer(storage).deleteUser(); });
}

void KXMusicLoginManager::waitForPendingWrites() {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicLoginManager");
    storageOperationsQueue().waitForPendingWrites();
}

// ---- Listeners ----

void KXMusicLoginManager::registerListener(KXMusicLoginManagerListener* listener) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicLoginManager");
    std::lock_guard<std::mutex> lock(mutex_);
    if (listener && std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end())
        listeners_.push_back(listener);
}

void KXMusicLoginManager::unregisterListener(KXMusicLoginManagerListener* listener) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicLoginManager");
    std::lock_guard<std::mutex> lock(mutex_);
    listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}

// Walks a copy, because listeners may register or unregister in their calls. With A, B and C
// registered, A removing B leaves B in the copy but not in listeners_, so B is skipped and C still
// called. A new one added meanwhile first hears the next event.
void KXMusicLoginManager::notify(bool didLogin) {
    std::vector<KXMusicLoginManagerListener*> snapshot;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        snapshot = listeners_;
    }
    for (auto* listener : snapshot) {
        {
            // One removed by an earlier listener's call is not called.
            std::lock_guard<std::mutex> lock(mutex_);
            if (std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end()) continue;
        }
        if (didLogin)
            listener->musicLoginManagerDidLogin(*this);
        else
            listener->musicLoginManagerDidLogout(*this);
    }
}
