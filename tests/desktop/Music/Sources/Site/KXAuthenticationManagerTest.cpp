// The token keeper: the tokens flow from a refresh into the per-user store and
// back into a new manager; a refusal removes them, a busy service does not.

#include <gtest/gtest.h>

#include "common/ClientCommon/Site/API.h"
#include "desktop/Music/Sources/Site/KXAuthenticationManager.h"
#include "desktop/Music/Sources/Site/KXSiteRequestHandler.h"
#include "desktop/VelmoraClient/ClientMenubarShared/Store/UserPersistentStore.h"
#include "tests/support/site/SiteStandIn.h"

namespace {

class CountingDelegate : public KXAuthenticationManagerDelegate {
public:
    void authenticationManagerDidUpdate() override { ++updates; }
    int updates = 0;
};

// Managers write to the store after the call returns, so pending writes are waited for first. The
// result is empty when no credentials are stored.
std::string stored() {
    KXAuthenticationManager::waitForPendingWrites();
    return UserPersistentStore::sharedPersistentStore().readPersistent(KXAuthenticationManager::kCredentials);
}

TEST(KXAuthenticationManager, LoadsOnlyAUsablePair) {
    auto& store = UserPersistentStore::sharedPersistentStore();
    // The store is shared by all tests of the process, so an entry an earlier one left must go
    // before a manager without credentials can be checked.
    store.deletePersistent(KXAuthenticationManager::kCredentials);
    EXPECT_FALSE(KXAuthenticationManager::createPtr()->isAuthenticated());
    // Three ways to be unusable: text that does not parse, JSON that is not an object, and an
    // object whose refresh token is empty. The last shows that an access token alone does not
    // count as signed in.
    for (const char* text : {"not json", "[1]", "{\"accessToken\":\"a\",\"refreshToken\":\"\"}"}) {
        ASSERT_TRUE(store.storePersistentValue(KXAuthenticationManager::kCredentials, text));
        EXPECT_FALSE(KXAuthenticationManager::createPtr()->isAuthenticated()) << text;
    }
    ASSERT_TRUE(store.storePersistentValue(KXAuthenticationManager::kCredentials, Site::OAuth("a", "r").serialize()));
    EXPECT_EQ(KXAuthenticationManager::createPtr()->currentTokens(), Site::OAuth("a", "r"));
}

TEST(KXAuthenticationManager, ChangesReachTheStoreInOrder) {
    auto manager = KXAuthenticationManager::createPtr();
    CountingDelegate delegate;
    manager->setDelegate(&delegate);
    // Fifty changes in a row give writes the chance to overtake each other. If an older one landed
    // last, the store would hold a pair before a49 and r49.
    for (int i = 0; i < 50; ++i) manager->authenticate(Site::OAuth("a" + std::to_string(i), "r" + std::to_string(i)));
    EXPECT_EQ(stored(), Site::OAuth("a49", "r49").serialize());
    manager->resetAuthentication();
    EXPECT_EQ(stored(), "");
    manager->resetAuthentication();  // signed out already: nothing reported
    // Fifty sign-ins and the first reset make 51; the second reset finds nothing to remove and
    // adds none.
    EXPECT_EQ(delegate.updates, 51);
    // The delegate is a local declared after the manager and so is destroyed first. It is detached
    // before that.
    manager->setDelegate(nullptr);
}

TEST(KXAuthenticationManager, RefreshedTokensFlowIntoTheStoreAndBack) {
    testsupport::site::SiteStandIn standIn;
    std::string why;
    ASSERT_TRUE(standIn.start(&why)) << why;
    KXSiteRequestHandler::Options options;
    options.connectTo = standIn.connectToEntries();
    options.caFile = standIn.caFile();
    const auto handler = KXSiteRequestHandler::create(options);

    auto& store = UserPersistentStore::sharedPersistentStore();
    ASSERT_TRUE(
        store.storePersistentValue(KXAuthenticationManager::kCredentials, Site::OAuth("old", "refresh-0").serialize()));
    // Created after the store was filled, because a manager takes its pair from there on creation.
    auto manager = KXAuthenticationManager::createPtr();
    ASSERT_TRUE(manager->isAuthenticated());
    // The service now expects "current", so the stored "old" is refused, while "refresh-0" still
    // matches and earns a new pair. The one call below therefore succeeds only by way of a
    // refresh.
    standIn.setTokens("current", "refresh-0");
    ASSERT_FALSE(Site::API::createPtr(0, handler, manager)->getUserInfo({}).isError());
    const Json::Value state = standIn.state();
    const Site::OAuth fresh(state["access"].asString(), state["refresh"].asString());
    EXPECT_EQ(stored(), fresh.serialize());
    EXPECT_EQ(KXAuthenticationManager::createPtr()->currentTokens(), fresh);

    // A busy token endpoint keeps the stored pair; a refusal removes it.
    Json::Value busy;
    busy["path"] = "/oauth2/token";
    busy["status"] = 503;
    standIn.fault(busy);
    // The refresh token stays the right one here, so the 503 alone makes the refresh fail.
    standIn.setTokens("rotated", fresh.refreshToken);
    EXPECT_TRUE(Site::API::createPtr(0, handler, manager)->getUserInfo({}).isError(Site::Error::HTTP_STATUS_ERROR));
    EXPECT_EQ(stored(), fresh.serialize());
    // Now the manager's refresh token no longer matches the service's, which is a real refusal and
    // signs the manager out.
    standIn.setTokens("rotated", "someone-else");
    EXPECT_TRUE(Site::API::createPtr(0, handler, manager)->getUserInfo({}).isError(Site::Error::UNAUTHORIZED));
    EXPECT_FALSE(manager->isAuthenticated());
    EXPECT_EQ(stored(), "");
}

}  // namespace
