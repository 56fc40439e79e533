/*
 * Drives the login manager through logins, logouts, restarts and a refused token refresh, and
 * checks three things together: the state it reports, the notices its listener gets and the
 * records left in the store. The fixture keeps one store while start() builds a new manager over
 * it, which is how a restart is played. Record writes may still be pending when a call returns, so
 * tests call settleRecords() before they read the store. The logout after a refused refresh
 * arrives through the main loop, which the tests must run themselves.
 */
#include "desktop/Music/Sources/Login/KXMusicLoginManager.h"

#include <gtest/gtest.h>

#include <thread>

#include "common/ClientCommon/Site/RequestHandler.h"
#include "common/Logging/Log.h"
#include "common/Logging/RecordingLogSink.h"
#include "desktop/Music/Sources/Login/KXSiteDataStorage.h"
#include "desktop/VelmoraClient/ClientMenubarShared/Store/UserPersistentStore.h"
#include "platform/base/EventLoop.h"
#include "platform/base/TaskQueue.h"
#include "tests/desktop/Music/Sources/Login/LoginFixtures.h"
#include "tests/support/TestEnvironment.h"

namespace {

const Site::OAuth kTokens("access-1", "refresh-1");
// RefusingKeeper knows this pair by its access token alone.
const Site::OAuth kRefused("refused-access", "refused-refresh");
const Site::UserInfo kUser("Ann", "u-1");

// Counts notices and keeps the thread of the last logout, so that a test can tell which thread it
// was sent on.
struct Listener : KXMusicLoginManagerListener {
    int logins = 0, logouts = 0;
    std::thread::id logoutThread;
    void musicLoginManagerDidLogin(KXMusicLoginManager&) override { ++logins; }
    void musicLoginManagerDidLogout(KXMusicLoginManager&) override {
        ++logouts;
        logoutThread = std::this_thread::get_id();
    }
};

// A token keeper that refuses the pair kRefused: it drops it as soon as it
// is handed over.
class RefusingKeeper : public KXAuthenticationManager {
public:
    using KXAuthenticationManager::KXAuthenticationManager;

protected:
    // The base class takes the pair first and the reset follows within the same call, so the pair
    // is already gone when the code that handed it over goes on.
    void onChanged(const Site::OAuth& pair) override {
        KXAuthenticationManager::onChanged(pair);
        if (pair.accessToken == kRefused.accessToken) resetAuthentication();
    }
};

// A web API that refuses every request and every token refresh.
class RefusingHandler : public Site::RequestHandler {
public:
    Site::ResponseResult perform(const Site::Request&, const KX::CancellationCallback&) override {
        // The request itself succeeds and carries status 401, so this is an answer from the
        // server, not a failed connection.
        return Site::ResponseResult::success(Site::Response{401, {}});
    }
};

// Posts a marker and runs the loop until it has run, which gives notices posted earlier their
// turn. Tests use it before they check that no further notice came.
void runMainLoopOnce() {
    bool done = false;
    platform::EventLoop::main().post([&] { done = true; });
    ASSERT_TRUE(platform::EventLoop::main().runUntil([&] { return done; }, std::chrono::seconds(30)));
}

class KXMusicLoginManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        store_ = std::make_unique<UserPersistentStore>(testsupport::makeTempDir("store") + "/store.xml");
        storage_ = KXSiteDataStorage::createPtr(*store_);
    }
    void TearDown() override {
        // The manager exists only once a test has called start(). The listener is removed here
        // because it is a member of the fixture and is destroyed before manager_.
        if (manager_) manager_->unregisterListener(&listener_);
    }

    // A manager whose authentication manager holds TOKENS (none: signed out).
    void start(const std::optional<Site::OAuth>& tokens = std::nullopt) {
        // Each call replaces the keeper, the trackers and the manager but keeps store_ and
        // storage_, so the new manager finds the records the last one left.
        auth_ = std::make_shared<RefusingKeeper>(tokens, false);
        trackers_ = Music::TrackerManager::createPtr(nullptr, storage_);
        manager_ = KXMusicLoginManager::initWithAuthenticationManager(auth_, trackers_, storage_);
        // The listener is added after the manager is built, so it does not hear of anything sent
        // during construction.
        manager_->registerListener(&listener_);
    }
    // Every record write asked for so far has run.
    void settleRecords() {
        // Both waits are needed: the login manager and the tracker manager each have writes of
        // their own.
        KXMusicLoginManager::waitForPendingWrites();
        logintest::flushTrackerJobs(*trackers_);
    }
    // Writes straight to the store, past the managers, as if an earlier run had left the records.
    // Without withUser an existing user record is left as it is, not deleted.
    void storeRecords(bool withUser) {
        ASSERT_TRUE(
            store_->storePersistentValue(KXSiteDataStorage::kTrackerInfo, logintest::musicTracker().serialize()));
        if (withUser) {
            ASSERT_TRUE(store_->storePersistentValue(KXSiteDataStorage::kUserInfo, kUser.serialize()));
        }
    }
    std::string stored(const char* key) { return store_->readPersistent(key); }

    // Members are destroyed in reverse order, so the store, which storage_ is built on, is
    // declared first and goes last.
    std::unique_ptr<UserPersistentStore> store_;
    std::shared_ptr<KXSiteDataStorage> storage_;
    std::shared_ptr<KXAuthenticationManager> auth_;
    std::shared_ptr<Music::TrackerManager> trackers_;
    std::shared_ptr<KXMusicLoginManager> manager_;
    Listener listener_;
};

TEST_F(KXMusicLoginManagerTest, RefusedLoginsChangeNothing) {
    Site::TrackerInfo noMusic = logintest::musicTracker();
    noMusic.data.features = {"STEPS"};
    const struct {
        const char* name;
        Site::OAuth tokens;
        Site::TrackerInfo tracker;
    } cases[] = {
        {"empty refresh token", Site::OAuth("access", ""), logintest::musicTracker()},
        {"empty access token", Site::OAuth("", "refresh"), logintest::musicTracker()},
        {"tracker without music", kTokens, noMusic},
    };
    // One manager serves all the cases, so a refused login that left something behind would also
    // show in the cases after it.
    start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(manager_->logInWithCredentials(c.tokens, c.tracker, kUser));
        settleRecords();
        EXPECT_FALSE(manager_->isLoggedIn());
        EXPECT_FALSE(auth_->isAuthenticated());
        EXPECT_FALSE(manager_->musicTracker());
        EXPECT_EQ(listener_.logins + listener_.logouts, 0);
        EXPECT_EQ(stored(KXSiteDataStorage::kUserInfo), "");
        EXPECT_EQ(stored(KXSiteDataStorage::kTrackerInfo), "");
    }
}

// The token keeper refuses the tokens: the login stays as it was, and the
// answer says so.
TEST_F(KXMusicLoginManagerTest, ARefusedAuthenticationAnswersTheLoginAsItWas) {
    storeRecords(true);
    for (const bool loggedIn : {false, true}) {
        SCOPED_TRACE(loggedIn ? "logged in" : "logged out");
        start(loggedIn ? std::optional<Site::OAuth>(kTokens) : std::nullopt);
        // The answer is whether a login stands, not whether this one was taken: a manager started
        // with kTokens answers true although kRefused was dropped.
        EXPECT_EQ(manager_->logInWithCredentials(kRefused, logintest::musicTracker(), kUser), loggedIn);
        EXPECT_EQ(manager_->isLoggedIn(), loggedIn);
        EXPECT_EQ(listener_.logins, 0);
        settleRecords();
        // The next turn replaces manager_, so the listener must leave this one now. After the last
        // turn TearDown removes it a second time.
        manager_->unregisterListener(&listener_);
    }
}

TEST_F(KXMusicLoginManagerTest, ARefusedTrackerIsLoggedWithoutItsKey) {
    auto recorder = std::make_shared<KX::Log::RecordingLogSink>();
    KX::Log::ScopedSink sink(KX::Log::Channel::Service, recorder);
    Site::TrackerInfo noMusic = logintest::musicTracker();
    noMusic.data.features.clear();
    start();
    // The refused login comes first and the accepted one second, so the log holds both outcomes.
    // The two trackers differ only in their features, so one search for the key covers both.
    EXPECT_FALSE(manager_->logInWithCredentials(kTokens, noMusic, kUser));
    ASSERT_TRUE(manager_->logInWithCredentials(kTokens, logintest::musicTracker(), kUser));
    settleRecords();
    std::string log;
    for (const auto& record : recorder->records()) log += record.text + "\n";
    EXPECT_NE(log.find("Login: Invalid tracker"), std::string::npos) << log;
    EXPECT_NE(log.find("Login: Logged in"), std::string::npos) << log;
    EXPECT_EQ(log.find(noMusic.data.psk), std::string::npos) << log;
    EXPECT_EQ(log.find(kTokens.accessToken), std::string::npos) << log;
}

TEST_F(KXMusicLoginManagerTest, LoginKeepsTrackerAndUserAndLogoutWithResetDropsThem) {
    start();
    ASSERT_TRUE(manager_->logInWithCredentials(kTokens, logintest::musicTracker(), kUser));
    settleRecords();
    EXPECT_EQ(listener_.logins, 1);
    EXPECT_EQ(manager_->userInfo(), kUser);
    EXPECT_EQ(manager_->currentTracker(), logintest::musicTracker());
    EXPECT_EQ(stored(KXSiteDataStorage::kUserInfo), kUser.serialize());
    EXPECT_EQ(stored(KXSiteDataStorage::kTrackerInfo), logintest::musicTracker().serialize());

    manager_->logOutAndReset(false);  // the music feature is left, the login stays
    settleRecords();
    EXPECT_TRUE(manager_->isLoggedIn());
    // The notice is sent even though the login stays, so a logout notice alone does not mean that
    // isLoggedIn() is false.
    EXPECT_EQ(listener_.logouts, 1);
    EXPECT_EQ(stored(KXSiteDataStorage::kUserInfo), kUser.serialize());

    manager_->logOutAndReset(true);
    settleRecords();
    EXPECT_FALSE(manager_->isLoggedIn());
    EXPECT_FALSE(auth_->isAuthenticated());
    EXPECT_FALSE(manager_->musicTracker());
    EXPECT_EQ(manager_->userInfo(), Site::UserInfo());
    EXPECT_EQ(listener_.logouts, 2);
    EXPECT_EQ(stored(KXSiteDataStorage::kUserInfo), "");
    EXPECT_EQ(stored(KXSiteDataStorage::kTrackerInfo), "");

    manager_->logOutAndReset(true);  // logged out: nothing, not even a notice
    // A notice could be waiting on the main loop, so the loop is run before the count is checked;
    // it must still be 2.
    runMainLoopOnce();
    EXPECT_EQ(listener_.logouts, 2);
}

TEST_F(KXMusicLoginManagerTest, ALoginComesBackAtStartFromTheStoredRecords) {
    // The tokens decide: with them the login comes back even without a user record, then with an
    // empty user. Without them the stored user is not shown either.
    const struct {
        const char* name;
        bool tokens, userRecord;
        bool loggedIn;
        Site::UserInfo user;
        bool tracker;
    } cases[] = {
        {"tokens and both records", true, true, true, kUser, true},
        {"tokens, no user record", true, false, true, Site::UserInfo(), true},
        {"no tokens", false, true, false, Site::UserInfo(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The first case leaves a user record that storeRecords(false) would not remove, and the
        // second case needs it gone.
        store_->deletePersistent(KXSiteDataStorage::kUserInfo);
        storeRecords(c.userRecord);
        start(c.tokens ? std::optional<Site::OAuth>(kTokens) : std::nullopt);
        settleRecords();
        EXPECT_EQ(manager_->isLoggedIn(), c.loggedIn);
        EXPECT_EQ(manager_->userInfo(), c.user);
        EXPECT_EQ(manager_->currentTracker().has_value(), c.tracker);
        // Without tokens the stored tracker goes; with them it stays.
        EXPECT_EQ(stored(KXSiteDataStorage::kTrackerInfo).empty(), !c.tracker);
        // The counts are not reset between cases, so zero here means no notice in any case so far.
        EXPECT_EQ(listener_.logins + listener_.logouts, 0);
        manager_->unregisterListener(&listener_);
    }
}

TEST_F(KXMusicLoginManagerTest, ARefusedTokenRefreshOnAWorkerEndsTheLoginOnce) {
    storeRecords(true);
    start(kTokens);
    ASSERT_TRUE(manager_->isLoggedIn());
    auto worker = platform::TaskQueue::create("refresh");
    // The test thread waits here and does not run the main loop, so the state checked next is the
    // one before the logout could be handled.
    worker->postAndWait([auth = auth_] {
        Site::Request request;
        request.path = "/v1/user";
        // The handler answers 401 to the request and to the refresh that follows it, so the keeper
        // gives up its tokens.
        auth->performRequest(request, std::make_shared<RefusingHandler>(), {});
    });
    ASSERT_FALSE(auth_->isAuthenticated());
    EXPECT_TRUE(manager_->isLoggedIn());  // the login ends on the main loop, not on the worker
    ASSERT_TRUE(
        platform::EventLoop::main().runUntil([&] { return !manager_->isLoggedIn(); }, std::chrono::seconds(30)));
    // One more turn lets a second logout notice arrive if one was posted; only then does a count
    // of 1 mean that the login ended once.
    runMainLoopOnce();
    settleRecords();
    EXPECT_EQ(listener_.logouts, 1);
    // This thread runs the main loop, so equal ids show that the notice did not come from the
    // worker.
    EXPECT_EQ(listener_.logoutThread, std::this_thread::get_id());
    EXPECT_EQ(stored(KXSiteDataStorage::kUserInfo), "");
    EXPECT_EQ(stored(KXSiteDataStorage::kTrackerInfo), "");
}

TEST_F(KXMusicLoginManagerTest, AListenerRemovedDuringANoticeIsNotCalled) {
    struct Remover : KXMusicLoginManagerListener {
        KXMusicLoginManager* manager = nullptr;
        KXMusicLoginManagerListener* other = nullptr;
        // Changes the manager's listeners while it is still telling them of the login.
        void musicLoginManagerDidLogin(KXMusicLoginManager&) override { manager->unregisterListener(other); }
    } remover;
    start();
    // start() has already added listener_, so it is taken out and added again behind remover. Told
    // first, it would count the login before remover could take it out.
    manager_->unregisterListener(&listener_);
    remover.manager = manager_.get();
    remover.other = &listener_;
    manager_->registerListener(&remover);
    manager_->registerListener(&listener_);
    ASSERT_TRUE(manager_->logInWithCredentials(kTokens, logintest::musicTracker(), kUser));
    EXPECT_EQ(listener_.logins, 0);
    // The remover is local to this test and would be gone by TearDown, so it is taken out here.
    manager_->unregisterListener(&remover);
    settleRecords();
}

}  // namespace
