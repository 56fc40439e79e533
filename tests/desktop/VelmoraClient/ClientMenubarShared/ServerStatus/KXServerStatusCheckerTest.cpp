#include "desktop/VelmoraClient/ClientMenubarShared/ServerStatus/KXServerStatusChecker.h"
#include "platform/base/EventLoop.h"
#include "tests/desktop/VelmoraClient/ClientMenubarShared/ServerStatus/TinyHttpServer.h"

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
    ASSERT_TRUE(loop.runUntil(
        [&] {
            if (!delegate.answers.empty() && ticksAtAnswer < 0) ticksAtAnswer = ticks;
            return !delegate.answers.empty();
        },
        20s));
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

}  // namespace
