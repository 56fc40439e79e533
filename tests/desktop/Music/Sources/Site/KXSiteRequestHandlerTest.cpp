// The web API over the real transport against the stand-in: every call with
// its bearer header, the refresh on 401, the hostile answers, and what the
// log may hold.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "common/ClientCommon/Site/API.h"
#include "desktop/Music/Sources/Site/KXSiteRequestHandler.h"
#include "common/Logging/KXLog.h"
#include "tests/support/SessionLog.h"
#include "tests/support/site/StandInClient.h"

namespace {

using Site::Error;

// Each test starts with the service expecting the very pair that auth holds, so a first request is
// accepted. Tests that want a refresh move the service to another access token and leave the
// client's behind.
class SiteTransport : public testsupport::site::StandInSuite {
protected:
    void SetUp() override {
        // A fatal failure in SetUp() keeps the test body from running, so the tests may use
        // standIn without checking it again.
        ASSERT_NE(standIn, nullptr);
        resetStandIn("access-A", "refresh-A");
    }

    std::shared_ptr<KXSiteRequestHandler> handler(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        return KXSiteRequestHandler::create(testsupport::site::standInOptions(*standIn, timeout));
    }
    // Makes a new handler for each client, so what two clients have in common is the
    // authentication manager alone: tokens refreshed through one are found by the next.
    std::shared_ptr<Site::API> api(const std::shared_ptr<Site::AuthenticationManager>& auth, int environment = 0) {
        return Site::API::createPtr(environment, handler(), auth);
    }
    // A fault is spent after one matching request unless told otherwise, so the call after it
    // meets the normal service again.
    static Json::Value fault(const std::string& path, const std::string& kind, int times = 1) {
        Json::Value f;
        f["path"] = path;
        f["kind"] = kind;
        f["times"] = times;
        return f;
    }

    std::shared_ptr<Site::AuthenticationManager> auth =
        std::make_shared<Site::AuthenticationManager>(Site::OAuth("access-A", "refresh-A"));
};

TEST_F(SiteTransport, EveryCallWithItsBearerHeader) {
    const auto client = api(auth, Site::ENVIRONMENT_QA1);
    const auto trackers = client->getTrackers({});
    ASSERT_FALSE(trackers.isError()) << Site::errorName(*trackers.error());
    ASSERT_EQ(trackers.value()->size(), 2u);
    // The two trackers cover both cases: one with a key of 32 bytes, and one whose key is empty
    // without making the whole call fail.
    EXPECT_EQ(trackers.value()->at(0).data.psk.size(), 32u);
    EXPECT_TRUE(trackers.value()->at(1).data.psk.empty());
    EXPECT_EQ(client->getTrackerPSK("W1", {}).value(), trackers.value()->at(0).data.psk);
    const auto user = client->getUserInfo({});
    ASSERT_FALSE(user.isError());
    EXPECT_EQ(user.value()->name, "Test User");

    const auto base = client->getBaseStorageInfo("W1", {});
    ASSERT_FALSE(base.isError());
    const auto full = client->getFullStorageInfo("W1", {});
    ASSERT_FALSE(full.isError());
    ASSERT_EQ(full.value()->services.size(), 1u);
    EXPECT_EQ(full.value()->services[0].serviceId, Site::OktuService::EKCBCHJD_VOJLX_ID);
    EXPECT_TRUE(full.value()->services[0].isActivated);

    // Changes a copy of the entry read before and sends it with the storage version it was read
    // under; the service compares that version with its own.
    Site::OktuService::BaseInfo entry = base.value()->services.at(0);
    entry.allocatedBytes = 1024 * 1024;
    entry.numEntities = 3;
    const auto reserved = client->reserveOktuStorage("W1", entry, base.value()->storageVersion, {});
    ASSERT_FALSE(reserved.isError()) << Site::errorName(*reserved.error());
    EXPECT_NE(reserved.value()->storageVersion, base.value()->storageVersion);
    EXPECT_EQ(reserved.value()->services.at(0).allocatedBytes, 1024u * 1024u);
    // The old version is refused; more than the watch holds is NOT_ENOUGH_SPACE.
    EXPECT_TRUE(client->reserveOktuStorage("W1", entry, base.value()->storageVersion, {}).isError(Error::BAD_REQUEST));
    // The largest 64-bit number, more than any watch can hold. The call passes the newest version,
    // so the refusal can only be about space and not about a stale version.
    entry.allocatedBytes = ~0ull;
    EXPECT_TRUE(
        client->reserveOktuStorage("W1", entry, reserved.value()->storageVersion, {}).isError(Error::NOT_ENOUGH_SPACE));
    EXPECT_TRUE(client->getBaseStorageInfo("nobody", {}).isError(Error::HTTP_STATUS_ERROR));

    const Json::Value requests = standIn->requests();
    // The nine client calls above each send at least one request, the refused ones included.
    // Without this minimum the loop could pass over an empty record.
    ASSERT_GE(requests.size(), 9u);
    for (const auto& r : requests) {
        EXPECT_EQ(r["headers"]["Authorization"].asString(), "Bearer access-A") << r["target"].asString();
        EXPECT_EQ(r["headers"]["Host"].asString(), std::string("qa1") + Site::WEB_API_HOST) << r["target"].asString();
    }
}

TEST_F(SiteTransport, OneRefreshAndResendOnUnauthorized) {
    standIn->setTokens("access-rotated", "refresh-A");  // the service no longer takes access-A
    // Requests are counted from here on, so the three expected ones are found by their distance
    // from this number: the refused call, the refresh, and the call sent again.
    const auto before = standIn->requests().size();
    const auto user = api(auth)->getUserInfo({});
    ASSERT_FALSE(user.isError()) << Site::errorName(*user.error());
    const Json::Value requests = standIn->requests();
    ASSERT_EQ(requests.size(), before + 3);
    EXPECT_EQ(requests[Json::ArrayIndex(before)]["headers"]["Authorization"].asString(), "Bearer access-A");
    EXPECT_EQ(requests[Json::ArrayIndex(before + 1)]["target"].asString(), "/oauth2/token");
    const Json::Value state = standIn->state();
    EXPECT_EQ(requests[Json::ArrayIndex(before + 2)]["headers"]["Authorization"].asString(),
              "Bearer " + state["access"].asString());
    EXPECT_EQ(auth->currentTokens(), Site::OAuth(state["access"].asString(), state["refresh"].asString()));

    // The service's new refresh token holds "+", "&", "%" and "=": the next refresh still works.
    standIn->setTokens("access-rotated-again", state["refresh"].asString());
    // This refresh has to send the refresh token the first one brought. In a form body an
    // unescaped "+" would be read as a space and "&" would end the field, so the service would not
    // know the token. That the token then differs shows a second refresh took place.
    ASSERT_FALSE(api(auth)->getUserInfo({}).isError());
    EXPECT_NE(auth->currentTokens().refreshToken, state["refresh"].asString());
}

TEST_F(SiteTransport, RefreshAnswersThatKeepOrDropTheTokens) {
    struct Case {
        const char* kind;
        int status;
        Error error;
        bool keeps;
    };
    // A busy service (503, 429) and an unreadable answer say nothing about the refresh token, so
    // the pair stays. A 400 refuses the token itself, so the pair goes and the caller sees
    // UNAUTHORIZED.
    for (const Case& c :
         {Case{"status", 503, Error::HTTP_STATUS_ERROR, true}, Case{"status", 429, Error::HTTP_STATUS_ERROR, true},
          Case{"garbage", 200, Error::INVALID_RESPONSE, true}, Case{"status", 400, Error::UNAUTHORIZED, false}}) {
        // A manager of its own for each case: its access token is out of date, which forces the
        // refresh, and a dropped pair does not carry over to the next case.
        auto manager = std::make_shared<Site::AuthenticationManager>(Site::OAuth("stale", "refresh-A"));
        Json::Value f = fault("/oauth2/token", c.kind);
        f["status"] = c.status;
        standIn->fault(f);
        EXPECT_TRUE(api(manager)->getUserInfo({}).isError(c.error)) << c.kind << c.status;
        EXPECT_EQ(manager->isAuthenticated(), c.keeps) << c.kind << c.status;
        if (c.keeps) {  // and a later call refreshes for real
            EXPECT_FALSE(api(manager)->getUserInfo({}).isError()) << c.kind << c.status;
            // The real refresh above made the service issue a new pair, so "refresh-A" has to be
            // made valid again for the next case.
            standIn->setTokens("access-A", "refresh-A");
        }
    }
}

TEST_F(SiteTransport, HostileAnswers) {
    const auto client = api(auth);
    standIn->fault(fault("/1/user/-/profile.json", "garbage"));
    EXPECT_TRUE(client->getUserInfo({}).isError(Error::INVALID_RESPONSE));
    standIn->fault(fault("/1/user/-/devices.json", "huge"));
    // Reported as a failed connection and not as an invalid answer, unlike the garbage above,
    // which arrived whole and then did not parse.
    EXPECT_TRUE(client->getTrackers({}).isError(Error::CONNECTION_ERROR));
    standIn->fault(fault("/1/user/-/profile.json", "drop"));
    EXPECT_TRUE(client->getUserInfo({}).isError(Error::CONNECTION_ERROR));
    Json::Value status = fault("/oktu/", "status");
    status["status"] = 500;
    // The body is no JSON either, but the status decides: the caller gets HTTP_STATUS_ERROR, not
    // INVALID_RESPONSE.
    status["body"] = "<html>";
    standIn->fault(status);
    EXPECT_TRUE(client->getBaseStorageInfo("W1", {}).isError(Error::HTTP_STATUS_ERROR));
    // A slow answer past the time-out, and a silent one cancelled by its caller.
    Json::Value slow = fault("/1/user/-/profile.json", "slow");
    slow["delayMs"] = 3000;
    standIn->fault(slow);
    // Uses its own handler with a limit of 500 ms against a delay of 3000 ms; the client above
    // would wait up to 20 seconds and get the answer.
    EXPECT_TRUE(Site::API::createPtr(0, handler(std::chrono::milliseconds(500)), auth)
                    ->getUserInfo({})
                    .isError(Error::CONNECTION_ERROR));
    standIn->fault(fault("/1/user/-/profile.json", "silent"));
    const auto started = std::chrono::steady_clock::now();
    // Asks to go on for the first 300 ms and then to stop, so the request is under way when it is
    // cancelled. CANCELLED, not CONNECTION_ERROR, shows that the callback ended it and not the
    // time-out.
    const KX::CancellationCallback cancelSoon = [&] {
        return std::chrono::steady_clock::now() - started > std::chrono::milliseconds(300) ? KX::CANCEL : KX::CONTINUE;
    };
    EXPECT_TRUE(client->getUserInfo(cancelSoon).isError(Error::CANCELLED));
    // The same client answers normally after the failures and the cancelled request, so none of
    // them left it stuck.
    EXPECT_FALSE(client->getUserInfo({}).isError());
    // No method but GET and POST leaves the machine.
    Site::Request odd;
    // Built by hand and given straight to the handler. The unchanged number of requests shows it
    // was turned down before anything was sent.
    odd.method = 2;
    odd.path = "/1/user/-/profile.json";
    const auto before = standIn->requests().size();
    EXPECT_TRUE(handler()->perform(odd, {}).isError(Error::CONNECTION_ERROR));
    EXPECT_EQ(standIn->requests().size(), before);
}

TEST_F(SiteTransport, RequestsOfOneUserNeverOverlapOnTheWire) {
    Json::Value slow = fault("/1/user/-/profile.json", "slow", -1);
    // Each answer takes at least 20 ms, so two requests sent at once would be in flight together
    // long enough for the service to count them.
    slow["delayMs"] = 20;
    standIn->fault(slow);
    standIn->setTokens("access-overlap", "refresh-overlap");
    // The four threads share this one client. Its token pair is used by no other test, and the
    // service counts by Authorization header, so the count read below belongs to these 16 calls.
    const auto client =
        api(std::make_shared<Site::AuthenticationManager>(Site::OAuth("access-overlap", "refresh-overlap")));
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 4; ++i)
                if (client->getUserInfo({}).isError()) ++failures;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    // The most requests in flight at one time under this header: 1 means that each waited for the
    // one before it.
    EXPECT_EQ(standIn->state()["mostInFlight"]["Bearer access-overlap"].asInt(), 1);
}

TEST_F(SiteTransport, UntrustedCertificateIsAConnectionError) {
    KXSiteRequestHandler::Options options;
    options.connectTo = standIn->connectToEntries();  // the system's CAs do not know the test CA
    Site::Request request;
    request.path = "/1/user/-/profile.json";
    EXPECT_TRUE(KXSiteRequestHandler::create(options)->perform(request, {}).isError(Error::CONNECTION_ERROR));
}

TEST_F(SiteTransport, NoTokenOrKeyReachesTheLog) {
    sessionlog::forgetEarlierService();
    testsupport::StandInService service;
    ASSERT_TRUE(service.start());
    // Forces a refresh, so that the old pair, the new pair and the basic token of the refresh all
    // pass through the code that logs.
    standIn->setTokens("access-rotated", "refresh-A");
    const auto client = api(auth);
    const auto trackers = client->getTrackers({});
    ASSERT_FALSE(trackers.isError());
    const Site::OAuth fresh = auth->currentTokens();
    const std::string psk = trackers.value()->at(0).data.psk;
    const Json::Value keyAnswer = standIn->requests();  // the stand-in's own record of what it was asked
    KXLogInfo("end of web API calls");
    // Records arrive later than the calls that log them. Once this last line is there, those of
    // the web API calls before it can be read.
    sessionlog::waitFor(service, "end of web API calls");
    const auto records = sessionlog::records(service, "HTTP-Site");
    ASSERT_GE(records.size(), 8u);
    std::string all;
    for (const auto& r : records) all += r["text"].asString() + "\n";
    // Covers both sides of the refresh, the tracker's key and the client's own token. Any of them
    // found as plain text in the joined records fails the test.
    for (const std::string& secret : {std::string("access-A"), std::string("refresh-A"), fresh.accessToken,
                                      fresh.refreshToken, psk, std::string(Site::BASIC_TOKEN)})
        EXPECT_EQ(all.find(secret), std::string::npos) << secret << " in\n" << all;
    // The Base64 key text of the answer, too.
    EXPECT_EQ(all.find("\"key\" : \""), std::string::npos) << all;
    // The checks above would also pass on an empty log. These two show that the key request was
    // logged and that its place was marked where text was left out.
    EXPECT_NE(all.find("/1/user/-/devices/device/W1/keys.json"), std::string::npos);
    EXPECT_NE(all.find("omitted from log"), std::string::npos);
}

}  // namespace
