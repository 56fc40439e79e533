/*
 * Checks how a music context treats a login kept in the persistent store: one given an
 * authentication manager from createPtr() takes the login up, one created without that argument
 * does not. Both tests write the same three records first, then build the context, drive its login
 * manager and read the store back directly. Writes may still be pending after a sign-out, so
 * settleWrites() has to come before those reads.
 */
#include "desktop/Music/Sources/KXMusicContext.h"

#include <gtest/gtest.h>

#include "common/ClientCommon/Music/Engine/TrackerManager.h"
#include "desktop/Music/Sources/Login/KXSiteDataStorage.h"
#include "desktop/VelmoraClient/ClientMenubarShared/Store/UserPersistentStore.h"
#include "platform/base/EventLoop.h"
#include "tests/desktop/Music/Login/LoginFixtures.h"

namespace {

const Site::UserInfo kUser("Ann", "u-1");
const char* const kKeys[] = {KXAuthenticationManager::kCredentials, KXSiteDataStorage::kTrackerInfo,
                             KXSiteDataStorage::kUserInfo};

// ASSERT_TRUE returns from this helper alone, so a failed write marks the test as failed but the
// caller still runs on.
void storeLogin() {
    auto& store = UserPersistentStore::sharedPersistentStore();
    ASSERT_TRUE(store.storePersistentValue(KXAuthenticationManager::kCredentials, Site::OAuth("a", "r").serialize()));
    ASSERT_TRUE(store.storePersistentValue(KXSiteDataStorage::kTrackerInfo, logintest::musicTracker().serialize()));
    ASSERT_TRUE(store.storePersistentValue(KXSiteDataStorage::kUserInfo, kUser.serialize()));
}

// A context without stored records has no tracker record jobs to wait for.
void settleWrites(KXMusicContext& context, bool storedRecords = true) {
    KXAuthenticationManager::waitForPendingWrites();
    KXMusicLoginManager::waitForPendingWrites();
    if (storedRecords) logintest::flushTrackerJobs(context.trackerManager());
}

TEST(KXMusicContextTest, TheProgramsContextTakesUpTheStoredLoginUntilASignOut) {
    storeLogin();
    auto context = KXMusicContext::initWithEnvinronment(0, KXAuthenticationManager::createPtr());
    auto& login = context->loginManager();
    EXPECT_TRUE(login.isLoggedIn());
    EXPECT_EQ(login.userInfo(), kUser);
    EXPECT_EQ(login.currentTracker(), logintest::musicTracker());

    login.authenticationManager()->resetAuthentication();  // a sign-out elsewhere
    // The sign-out went to the authentication manager, so the main loop has to run until the login
    // manager has followed it. The 30 seconds just bound a failing wait.
    ASSERT_TRUE(platform::EventLoop::main().runUntil([&] { return !login.isLoggedIn(); }, std::chrono::seconds(30)));
    settleWrites(*context);
    for (const char* key : kKeys) EXPECT_EQ(UserPersistentStore::sharedPersistentStore().readPersistent(key), "") << key;
}

TEST(KXMusicContextTest, AContextWithTokensInMemoryLeavesTheStoredLoginAlone) {
    storeLogin();
    auto context = KXMusicContext::initWithEnvinronment(0);
    auto& login = context->loginManager();
    EXPECT_FALSE(login.isLoggedIn());
    // Tokens and user differ from the stored ones, so anything this login wrote to the store would
    // show in the two reads below.
    ASSERT_TRUE(login.logInWithCredentials(Site::OAuth("b", "s"), logintest::musicTracker(), Site::UserInfo("Bo", "u-2")));
    login.logOutAndReset(true);
    settleWrites(*context, false);
    EXPECT_EQ(UserPersistentStore::sharedPersistentStore().readPersistent(KXSiteDataStorage::kUserInfo),
              kUser.serialize());
    EXPECT_EQ(UserPersistentStore::sharedPersistentStore().readPersistent(KXAuthenticationManager::kCredentials),
              Site::OAuth("a", "r").serialize());
}

}  // namespace
