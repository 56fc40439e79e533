// The authentication manager: sign-in state, the bearer header, the single
// refresh on 401, which refresh answers sign out, and one request per user at
// a time.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "common/ClientCommon/Site/AuthenticationManager.h"
#include "tests/common/ClientCommon/Site/ScriptedHandler.h"

namespace {

using Site::Error;
using Site::OAuth;
using sitetest::ScriptedHandler;

// Keeps each pair handed to onChanged, in order, so a test can check what was announced and also
// that nothing was.
class RecordingManager : public Site::AuthenticationManager {
public:
    using AuthenticationManager::AuthenticationManager;
    std::vector<OAuth> changes;

protected:
    void onChanged(const OAuth& pair) override { changes.push_back(pair); }
};

class SiteAuthentication : public ::testing::Test {
protected:
    std::shared_ptr<ScriptedHandler> handler = std::make_shared<ScriptedHandler>();
    // Starts signed in. The pair given to the constructor is not announced, so changes is empty
    // when a test begins.
    RecordingManager manager{OAuth("a1", "r1")};

    // Sends through the manager, not straight to the handler, so the bearer header, the refresh
    // and the resend all happen inside this one call.
    Site::ResponseResult send(const KX::CancellationCallback& cancel = {}) {
        Site::Request request;
        request.path = "/1/user/-/profile.json";
        return manager.performRequest(request, handler, cancel);
    }
};

TEST(SiteAuthenticationState, SignInAndOut) {
    RecordingManager manager;
    EXPECT_FALSE(manager.isAuthenticated());
    // Signing out while already signed out changes nothing and so announces nothing.
    manager.resetAuthentication();
    EXPECT_TRUE(manager.changes.empty());
    // Both tokens are needed: without a refresh token the pair is refused, and a manager that was
    // signed out stays so without an announcement.
    EXPECT_FALSE(manager.authenticate(OAuth("a", "")));
    EXPECT_TRUE(manager.changes.empty());
    EXPECT_TRUE(manager.authenticate(OAuth("a", "r")));
    // While signed in, an incomplete pair signs out: the stored pair is cleared and an empty OAuth
    // is announced, which is the second entry expected below.
    EXPECT_FALSE(manager.authenticate(OAuth("a", "")));
    EXPECT_EQ(manager.changes, (std::vector<OAuth>{OAuth("a", "r"), OAuth()}));
    EXPECT_FALSE(RecordingManager(OAuth("", "r")).isAuthenticated());
    RecordingManager constructed(OAuth("a", "r"));
    EXPECT_TRUE(constructed.isAuthenticated());
    EXPECT_TRUE(constructed.changes.empty());
}

TEST_F(SiteAuthentication, RefreshOnceThenResend) {
    // The script follows the calls in order: 401 to the request, the new pair to the refresh, 200
    // to the request sent again.
    handler->then(401);
    handler->then(200, R"({"access_token":"a2","refresh_token":"r2","expires_in":3600})");
    handler->then(200, "ok");
    const auto result = send();
    ASSERT_FALSE(result.isError());
    EXPECT_EQ(result.value()->status, 200);
    ASSERT_EQ(handler->sent.size(), 3u);
    // The handler stores a copy of each request as it was sent, so the first entry still shows the
    // old token after the resend has used a2.
    EXPECT_EQ(handler->sent[0].headers.at("Authorization"), "Bearer a1");
    const auto& refresh = handler->sent[1];
    EXPECT_EQ(refresh.path, Site::TOKEN_PATH);
    EXPECT_EQ(refresh.method, Site::Request::POST);
    EXPECT_EQ(refresh.headers.at("Authorization"), std::string("Basic ") + Site::BASIC_TOKEN);
    EXPECT_EQ(refresh.headers.at("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(sitetest::text(refresh.body), "grant_type=refresh_token&refresh_token=r1");
    EXPECT_EQ(handler->sent[2].headers.at("Authorization"), "Bearer a2");
    EXPECT_EQ(manager.changes, (std::vector<OAuth>{OAuth("a2", "r2")}));
}

TEST_F(SiteAuthentication, RefreshTokenIsFormEncoded) {
    // Replaces r1 by a token full of characters that have a meaning in a form body; left raw, the
    // & would end the field and the + would read as a space.
    manager.authenticate(OAuth("a", "x+y&z=%2F w"));
    handler->then(401);
    handler->then(200, R"({"access_token":"a2","refresh_token":"r2"})");
    handler->then(200);
    send();
    // The percent sign is escaped too: the token's own %2F goes out as %252F, so the server
    // decodes it back to %2F and not to a slash.
    EXPECT_EQ(sitetest::text(handler->sent[1].body), "grant_type=refresh_token&refresh_token=x%2by%26z%3d%252F%20w");
}

// Only an answer that rejects the refresh token itself, here 400 with invalid_grant or 401, clears
// the pair. Throttling, a server error, an unreadable or incomplete answer and a lost connection
// say nothing about the token, so the user stays signed in and can try again later.
TEST_F(SiteAuthentication, WhichRefreshAnswersSignOut) {
    struct Case {
        std::function<void(ScriptedHandler&)> refresh;
        Error error;
        bool signedOut;
    };
    const std::vector<Case> cases{
        {[](ScriptedHandler& h) { h.then(400, R"({"errors":[{"errorType":"invalid_grant"}]})"); }, Error::UNAUTHORIZED,
         true},
        {[](ScriptedHandler& h) { h.then(401); }, Error::UNAUTHORIZED, true},
        {[](ScriptedHandler& h) { h.then(429); }, Error::HTTP_STATUS_ERROR, false},
        {[](ScriptedHandler& h) { h.then(503, "<html>"); }, Error::HTTP_STATUS_ERROR, false},
        {[](ScriptedHandler& h) { h.then(200, R"({"access_token":"only"})"); }, Error::INVALID_RESPONSE, false},
        {[](ScriptedHandler& h) { h.then(200, "garbage"); }, Error::INVALID_RESPONSE, false},
        {[](ScriptedHandler& h) { h.thenFail(Error::CONNECTION_ERROR); }, Error::CONNECTION_ERROR, false},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        RecordingManager m(OAuth("a1", "r1"));
        auto h = std::make_shared<ScriptedHandler>();
        // The request itself gets 401, which starts the refresh; the step added by the case then
        // answers that refresh.
        h->then(401);
        cases[i].refresh(*h);
        Site::Request request;
        EXPECT_TRUE(m.performRequest(request, h, {}).isError(cases[i].error)) << i;
        EXPECT_EQ(m.isAuthenticated(), !cases[i].signedOut) << i;
        EXPECT_EQ(m.currentTokens(), cases[i].signedOut ? OAuth() : OAuth("a1", "r1")) << i;
        EXPECT_EQ(m.changes, cases[i].signedOut ? std::vector<OAuth>{OAuth()} : std::vector<OAuth>{}) << i;
        // The request and the refresh, and no third call: after a failed refresh the request is
        // not sent again.
        EXPECT_EQ(h->sent.size(), 2u) << i;
    }
}

TEST_F(SiteAuthentication, SecondUnauthorizedEndsWithoutSecondRefresh) {
    handler->then(401);
    handler->then(200, R"({"access_token":"a2","refresh_token":"r2"})");
    // The resent request is refused as well. Ending here keeps a server that answers 401 to
    // everything from causing an endless loop of refreshes.
    handler->then(401);
    EXPECT_TRUE(send().isError(Error::UNAUTHORIZED));
    EXPECT_EQ(handler->sent.size(), 3u);
    // The refresh succeeded, so the new pair stays although the request failed.
    EXPECT_TRUE(manager.isAuthenticated());
}

TEST_F(SiteAuthentication, CancelledBeforeSendingSendsNothing) {
    EXPECT_TRUE(send([] { return KX::CANCEL; }).isError(Error::CANCELLED));
    EXPECT_TRUE(handler->sent.empty());
    // Without a handler the request fails as a connection error instead of dereferencing null.
    EXPECT_TRUE(
        manager.performRequest(*std::make_unique<Site::Request>(), nullptr, {}).isError(Error::CONNECTION_ERROR));
    manager.resetAuthentication();
    // Once signed out there is no token to send, so the call fails before it reaches the handler.
    EXPECT_TRUE(send().isError(Error::UNAUTHORIZED));
    EXPECT_TRUE(handler->sent.empty());
}

TEST_F(SiteAuthentication, SignOutDuringARefreshWins) {
    handler->then(401);
    // This step runs in the middle of the refresh. The join makes sure the sign-out is complete
    // before the new pair is returned, and it would hang if resetAuthentication waited for the
    // request in progress.
    handler->steps.push_back([this](const Site::Request&) {
        std::thread([this] { manager.resetAuthentication(); }).join();  // another thread signs out meanwhile
        return Site::ResponseResult(sitetest::answer(200, R"({"access_token":"a2","refresh_token":"r2"})"));
    });
    EXPECT_TRUE(send().isError(Error::UNAUTHORIZED));
    EXPECT_FALSE(manager.isAuthenticated());
    // One entry, the sign-out: a2 and r2 arrived too late and are neither stored nor announced.
    EXPECT_EQ(manager.changes, std::vector<OAuth>{OAuth()});
}

TEST_F(SiteAuthentication, RequestsOfOneUserNeverOverlap) {
    std::atomic<int> inFlight{0}, most{0};
    // One step for each request sent below, 8 threads times 5; a request beyond the script would
    // get 599.
    for (int i = 0; i < 40; ++i)
        handler->steps.push_back([&](const Site::Request&) {
            most = std::max(most.load(), ++inFlight);
            // Keeps each request open for a while, so that a second one let through by the manager
            // would be counted beside it.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            --inFlight;
            return Site::ResponseResult(sitetest::answer(200));
        });
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([this] {
            for (int i = 0; i < 5; ++i) send();
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(handler->sent.size(), 40u);
    EXPECT_EQ(most.load(), 1);
}

}  // namespace
