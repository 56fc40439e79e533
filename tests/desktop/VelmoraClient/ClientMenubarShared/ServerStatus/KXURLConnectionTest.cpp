#include "desktop/VelmoraClient/ClientMenubarShared/ServerStatus/KXURLConnection.h"
#include "platform/base/EventLoop.h"
#include "tests/desktop/VelmoraClient/ClientMenubarShared/ServerStatus/TinyHttpServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>

using namespace std::chrono_literals;
using testsupport::TinyHttpServer;

namespace {

TinyHttpServer::Reply json(std::string body, int status = 200) {
    return {status, "application/json", std::move(body), "", false};
}

class KXURLConnectionTest : public ::testing::Test {
protected:
    TinyHttpServer server{{
        {"/supported", json(R"({"supported": true, "other": [1, 2]})")},
        {"/redirect", {302, "text/plain", "moved", "/supported", false}},
    }};
};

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
    for (const char* secret :
         {"c00kie", "n0nce", "s1gnin", "st4te", "t0ken", "t0ken2", "set-cookie", "4uthT0k", "k3yV4lue"})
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

TEST_F(KXURLConnectionTest, ConnectionOutlivesItsCreatorsReference) {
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
    platform::EventLoop::main().runUntil([&] { return weak.expired(); }, 60s);
    EXPECT_TRUE(weak.expired());
}

TEST_F(KXURLConnectionTest, WaitingForOneRequestLeavesTheOuterLoopRunning) {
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

TEST_F(KXURLConnectionTest, ChallengeWithoutCredentialFails) {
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
