#include "desktop/VelmoraClient/VelmoraClient/Sources/ServerStatus/KXServerStatusChecker.h"
#include "platform/base/EventLoop.h"
#include "tests/desktop/VelmoraClient/VelmoraClient/ServerStatus/TinyHttpServer.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace std::chrono_literals;
using testsupport::TinyHttpServer;

namespace {

struct Answer {
    bool reachable = false;
    KXServerStatusErrorType type = KXServerStatusErrorTypeGeneric;
    std::optional<std::string> message;
};

class RecordingDelegate : public KXServerStatusCheckerProtocol {
public:
    void serverReachable() override { answers.push_back({true, KXServerStatusErrorTypeGeneric, std::nullopt}); }
    void serverUnreachableWithErrorErrorMessage(KXServerStatusErrorType type,
                                                const std::optional<std::string>& message) override {
        answers.push_back({false, type, message});
    }
    std::vector<Answer> answers;
};

bool runUntilAnswered(const RecordingDelegate& delegate, size_t count = 1) {
    return platform::EventLoop::main().runUntil([&] { return delegate.answers.size() >= count; }, 20s);
}

TinyHttpServer::Reply json(std::string body, int status = 200) {
    return {status, "application/json", std::move(body), "", false};
}

std::map<std::string, TinyHttpServer::Reply> routes() {
    return {
        {"/supported", json(R"({"supported": true, "other": [1, 2]})")},
        {"/supported-number", json(R"({"supported": 1})")},
        {"/unsupported-message", json(R"({"supported": false, "message": "Please update", "updateText": "Get it"})")},
        {"/unsupported", json(R"({"supported": false})")},
        {"/unsupported-null", json(R"({"supported": null, "message": "Old version"})")},
        {"/no-supported", json(R"({"message": "not a verdict"})")},
        {"/empty-message", json(R"({"supported": false, "message": ""})")},
        {"/html", {200, "text/html", "<!DOCTYPE html><html><body>Maintenance</body></html>", "", false}},
        {"/empty", json("")},
        {"/array", json(R"([{"supported": true}])")},
        {"/truncated", json(R"({"supported": tr)")},
        {"/deep", json(std::string(100000, '[') + std::string(100000, ']'))},
        {"/server-error", json(R"({"supported": true})", 500)},
        {"/redirect", {302, "text/plain", "moved", "/supported", false}},
        {"/huge", json(std::string(KXServerStatusChecker::kMaxAnswerLength + 1, ' ') + "{}")},
        {"/slow", {200, "application/json", "", "", true}},
    };
}

class ServerStatusTest : public ::testing::Test {
protected:
    TinyHttpServer server{routes()};
    RecordingDelegate delegate;
};

struct Case {
    const char* path;
    bool reachable;
    KXServerStatusErrorType type;
    std::optional<std::string> message;
    std::optional<std::string> updateText;
};

TEST_F(ServerStatusTest, ClassifiesEveryKindOfAnswer) {
    const std::vector<Case> cases = {
        {"/supported", true, KXServerStatusErrorTypeGeneric, std::nullopt, std::nullopt},
        {"/supported-number", true, KXServerStatusErrorTypeGeneric, std::nullopt, std::nullopt},
        {"/unsupported-message", false, KXServerStatusErrorTypeNetwork, "Please update", "Get it"},
        {"/unsupported", false, KXServerStatusErrorTypeNetwork, std::nullopt, std::nullopt},
        {"/unsupported-null", false, KXServerStatusErrorTypeNetwork, "Old version", std::nullopt},
        // Without a verdict the answer cannot declare the client unsupported.
        {"/no-supported", false, KXServerStatusErrorTypeNetwork, std::nullopt, std::nullopt},
        {"/empty-message", false, KXServerStatusErrorTypeNetwork, std::nullopt, std::nullopt},
        {"/html", false, KXServerStatusErrorTypeNetwork, std::nullopt, std::nullopt},
        {"/empty", false, KXServerStatusErrorTypeNetwork, std::nullopt, std::nullopt},
        {"/array", false, KXServerStatusErrorTypeNetwork, std::nullopt, std::nullopt},
        {"/truncated", false, KXServerStatusErrorTypeNetwork, std::nullopt, std::nullopt},
        {"/deep", false, KXServerStatusErrorTypeNetwork, std::nullopt, std::nullopt},
        {"/server-error", true, KXServerStatusErrorTypeGeneric, std::nullopt, std::nullopt},
        {"/redirect", true, KXServerStatusErrorTypeGeneric, std::nullopt, std::nullopt},
        // Too long to be a status answer: the load fails as a request error.
        {"/huge", false, KXServerStatusErrorTypeRequest, std::nullopt, std::nullopt},
    };
    KXServerStatusChecker checker(&delegate);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        delegate.answers.clear();
        checker.checkServerReachability(server.url(c.path));
        EXPECT_EQ(checker.state(), KXServerStatusChecker::StateChecking);
        ASSERT_TRUE(runUntilAnswered(delegate));
        ASSERT_EQ(delegate.answers.size(), 1u);
        const Answer& a = delegate.answers[0];
        EXPECT_EQ(a.reachable, c.reachable);
        if (!c.reachable) {
            EXPECT_EQ(a.type, c.type);
            EXPECT_EQ(a.message, c.message);
        }
        EXPECT_EQ(checker.updateTextMessage(), c.updateText);
        EXPECT_EQ(checker.state(), KXServerStatusChecker::StateIdle);
        EXPECT_EQ(checker.currentURL(), server.url(c.path));
    }
}

TEST_F(ServerStatusTest, RefusedConnectionIsARequestError) {
    KXServerStatusChecker checker(&delegate);
    checker.checkServerReachability("http://127.0.0.1:" + std::to_string(TinyHttpServer::closedPort()) + "/status");
    ASSERT_TRUE(runUntilAnswered(delegate));
    EXPECT_FALSE(delegate.answers[0].reachable);
    EXPECT_EQ(delegate.answers[0].type, KXServerStatusErrorTypeRequest);
    EXPECT_EQ(delegate.answers[0].message, std::nullopt);
}

TEST_F(ServerStatusTest, BadOrForeignURLsFailWithoutBlocking) {
    KXServerStatusChecker checker(&delegate);
    for (const char* url : {"", "not a url", "file:///etc/passwd", "ftp://127.0.0.1/x"}) {
        SCOPED_TRACE(url);
        delegate.answers.clear();
        checker.checkServerReachability(url);
        ASSERT_TRUE(runUntilAnswered(delegate));
        EXPECT_FALSE(delegate.answers[0].reachable);
        EXPECT_EQ(delegate.answers[0].message, std::nullopt);
    }
}

TEST_F(ServerStatusTest, SlowServerTimesOutWhileTheMainLoopRuns) {
    KXServerStatusChecker checker(&delegate);
    checker.setTimeoutInterval(0.3);
    int ticks = 0;
    int ticksAtAnswer = -1;
    auto& loop = platform::EventLoop::main();
    const auto timer = loop.addTimer(10ms, [&] {
        ++ticks;
        return true;
    });
    checker.checkServerReachability(server.url("/slow"));
    ASSERT_TRUE(loop.runUntil([&] {
        if (!delegate.answers.empty() && ticksAtAnswer < 0) ticksAtAnswer = ticks;
        return !delegate.answers.empty();
    }, 20s));
    loop.remove(timer);
    EXPECT_GT(ticksAtAnswer, 0) << "the main loop was blocked while the request waited";
    EXPECT_FALSE(delegate.answers[0].reachable);
    EXPECT_EQ(delegate.answers[0].type, KXServerStatusErrorTypeNetwork);
    EXPECT_EQ(delegate.answers[0].message, std::nullopt);
}

TEST_F(ServerStatusTest, SecondCheckIsIgnoredAndCancelSilencesTheFirst) {
    KXServerStatusChecker checker(&delegate);
    checker.checkServerReachability(server.url("/slow"));
    checker.checkServerReachability(server.url("/supported"));
    EXPECT_EQ(checker.currentURL(), server.url("/slow"));
    EXPECT_EQ(checker.state(), KXServerStatusChecker::StateChecking);
    checker.cancel();
    EXPECT_EQ(checker.state(), KXServerStatusChecker::StateIdle);
    // After the cancel a new check runs and is the only one answered.
    checker.checkServerReachability(server.url("/supported"));
    ASSERT_TRUE(runUntilAnswered(delegate));
    platform::EventLoop::main().runFor(100ms);
    ASSERT_EQ(delegate.answers.size(), 1u);
    EXPECT_TRUE(delegate.answers[0].reachable);
}

TEST_F(ServerStatusTest, NewCheckDropsTheMessagesOfTheLast) {
    KXServerStatusChecker checker(&delegate);
    checker.checkServerReachability(server.url("/unsupported-message"));
    ASSERT_TRUE(runUntilAnswered(delegate));
    EXPECT_EQ(checker.detailedErrorMessage(), "Please update");
    checker.checkServerReachability(server.url("/supported"));
    EXPECT_EQ(checker.detailedErrorMessage(), std::nullopt);
    EXPECT_EQ(checker.updateTextMessage(), std::nullopt);
    ASSERT_TRUE(runUntilAnswered(delegate, 2));
}

TEST(ServerStatusErrorTypes, FollowTheURLErrorCode) {
    const struct {
        std::optional<platform::Error> error;
        KXServerStatusErrorType type;
    } cases[] = {
        {std::nullopt, KXServerStatusErrorTypeGeneric},
        {platform::Error{"OtherDomain", KXURLErrorTimedOut, ""}, KXServerStatusErrorTypeGeneric},
        {platform::Error{KXURLErrorDomain, KXURLErrorUnknown, ""}, KXServerStatusErrorTypeGeneric},
        {platform::Error{KXURLErrorDomain, KXURLErrorBadURL, ""}, KXServerStatusErrorTypeNetwork},
        {platform::Error{KXURLErrorDomain, KXURLErrorTimedOut, ""}, KXServerStatusErrorTypeNetwork},
        {platform::Error{KXURLErrorDomain, KXURLErrorSecureConnectionFailed, ""}, KXServerStatusErrorTypeNetwork},
        {platform::Error{KXURLErrorDomain, KXURLErrorNotConnectedToInternet, ""}, KXServerStatusErrorTypeNetwork},
        {platform::Error{KXURLErrorDomain, KXURLErrorCannotLoadFromNetwork, ""}, KXServerStatusErrorTypeNetwork},
        {platform::Error{KXURLErrorDomain, KXURLErrorCannotConnectToHost, ""}, KXServerStatusErrorTypeRequest},
        {platform::Error{KXURLErrorDomain, KXURLErrorUserAuthenticationRequired, ""}, KXServerStatusErrorTypeRequest},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KXServerStatusChecker::getErrorTypeFromError(c.error ? &*c.error : nullptr), c.type)
            << (c.error ? c.error->code : 0);
}

// What the connection logs of an address and of a response's fields keeps no
// credential, cookie or sign-in code.
TEST(URLConnectionLogs, KeepNoSecrets) {
    const std::string url = KXURLConnection::loggableURL("https://me:hunter2@status.example.invalid/v1?x=1");
    EXPECT_EQ(url.find("hunter2"), std::string::npos) << url;
    EXPECT_NE(url.find("status.example.invalid/v1"), std::string::npos) << url;

    const std::string fields = KXURLConnection::loggableHeaders({
        {"content-type", "application/json"},
        {"set-cookie", "session=c00kie; HttpOnly"},
        {"authentication-info", "nextnonce=n0nce"},
        {"location", "https://id.example.invalid/cb?code=s1gnin&state=st4te"},
        {"refresh", "0; url=https://id.example.invalid/cb#access_token=t0ken"},
        {"x-debug", "api_token=t0ken2"},
        {"x-auth-token", "4uthT0k"},
        {"x-api-key", "k3yV4lue"},
    });
    EXPECT_NE(fields.find("\ncontent-type: application/json"), std::string::npos) << fields;
    EXPECT_NE(fields.find("\nlocation: https://id.example.invalid/cb"), std::string::npos) << fields;
    EXPECT_NE(fields.find("\nx-auth-token: "), std::string::npos) << fields;  // the header stays, its value goes
    for (const char* secret : {"c00kie", "n0nce", "s1gnin", "st4te", "t0ken", "t0ken2", "set-cookie", "4uthT0k", "k3yV4lue"})
        EXPECT_EQ(fields.find(secret), std::string::npos) << secret << " in" << fields;
}

// The connection's own contract, as the crash upload relies on it.
class CollectingConnectionDelegate : public KXURLConnectionDelegate {
public:
    void connectionDidFinishLoadingDataWithResponseToRequest(KXURLConnection&, const std::vector<uint8_t>& data,
                                                             const KXURLResponse& response,
                                                             const KXURLRequest&) override {
        ++calls;
        body.assign(data.begin(), data.end());
        status = response.statusCode;
        contentType = response.headers.count("content-type") ? response.headers.at("content-type") : "";
    }
    void connectionDidFailLoadingRequestWithError(KXURLConnection&, const KXURLRequest&,
                                                  const platform::Error& e) override {
        ++calls;
        error = e;
    }
    int calls = 0;
    std::string body;
    long status = 0;
    std::string contentType;
    std::optional<platform::Error> error;
};

TEST_F(ServerStatusTest, ConnectionOutlivesItsCreatorsReference) {
    CollectingConnectionDelegate collector;
    KXURLRequest request;
    request.url = server.url("/redirect");
    std::weak_ptr<KXURLConnection> weak = KXURLConnection::create(request, &collector);
    ASSERT_FALSE(weak.expired());
    ASSERT_TRUE(platform::EventLoop::main().runUntil([&] { return collector.calls > 0; }, 20s));
    EXPECT_EQ(collector.calls, 1);
    EXPECT_EQ(collector.status, 200);
    EXPECT_EQ(collector.contentType, "application/json");
    EXPECT_EQ(collector.body, R"({"supported": true, "other": [1, 2]})");
    platform::EventLoop::main().runUntil([&] { return weak.expired(); }, 5s);
    EXPECT_TRUE(weak.expired());
}

TEST_F(ServerStatusTest, WaitingForOneRequestLeavesTheOuterLoopRunning) {
    CollectingConnectionDelegate collector;
    auto& loop = platform::EventLoop::main();
    bool waited = false;
    bool outerWentOn = false;
    loop.post([&] {
        KXURLRequest request;
        request.url = server.url("/supported");
        auto connection = KXURLConnection::create(request, &collector);
        waited = connection && connection->waitUntilFinished();
        loop.post([&] {
            outerWentOn = true;
            loop.quit();
        });
    });
    const auto guard = loop.postDelayed(20s, [&] { loop.quit(); });
    loop.run();
    loop.remove(guard);
    EXPECT_TRUE(waited);
    EXPECT_TRUE(outerWentOn);
    EXPECT_EQ(collector.calls, 1);
}

TEST_F(ServerStatusTest, ChallengeWithoutCredentialFails) {
    TinyHttpServer locked({{"/private", {401, "text/plain", "no", "", false}}});
    CollectingConnectionDelegate collector;
    KXURLRequest request;
    request.url = locked.url("/private");
    auto connection = KXURLConnection::create(request, &collector);
    ASSERT_TRUE(connection && connection->waitUntilFinished());
    ASSERT_TRUE(collector.error);
    EXPECT_EQ(collector.error->code, KXURLErrorUserAuthenticationRequired);
}

}  // namespace
