// The web API client over a scripted transport: paths, status mapping, reply
// parsing and the hostile replies.

#include <gtest/gtest.h>

#include "common/ClientCommon/Site/API.h"
#include "common/ClientCommon/Site/Json.h"
#include "tests/common/ClientCommon/Site/ScriptedHandler.h"

namespace {

using Site::Error;
using sitetest::ScriptedHandler;

// GoogleTest builds a new fixture for each test, so no replies, recorded requests or tokens carry
// over. Members are initialised in declaration order, so `api` has to stay below `handler` and
// `auth`, which it is built from. The tests keep their own pointer to the handler so they can
// queue replies and then inspect what was sent.
class SiteAPI : public ::testing::Test {
protected:
    std::shared_ptr<ScriptedHandler> handler = std::make_shared<ScriptedHandler>();
    std::shared_ptr<Site::AuthenticationManager> auth =
        std::make_shared<Site::AuthenticationManager>(Site::OAuth("access", "refresh"));
    std::shared_ptr<Site::API> api = Site::API::createPtr(Site::ENVIRONMENT_PRODUCTION, handler, auth);
};

TEST(SiteRequest, UrlAndHeaders) {
    Site::Request r;
    r.environment = 2;
    r.path = "/1/user/-/profile.json";
    EXPECT_EQ(r.makeUrl(), std::string("https://qa2") + Site::WEB_API_HOST + "/1/user/-/profile.json");
    // Environment 2 puts "qa2" in front of the host, while 7 gets no prefix and yields the bare
    // host.
    r.environment = 7;
    EXPECT_EQ(r.makeUrl(), std::string("https://") + Site::WEB_API_HOST + "/1/user/-/profile.json");
    // A header with an empty name is dropped, and adding a name twice keeps the later value.
    r.addHeader("", "x");
    EXPECT_TRUE(r.headers.empty());
    r.addHeader("A", "1");
    r.addHeader("A", "2");
    EXPECT_EQ(r.headers.at("A"), "2");
}

TEST_F(SiteAPI, StatusMapping) {
    struct Case {
        uint16_t status;
        const char* body;
        std::optional<Error> expected;
    };
    // The 400 rows show that only the integer 1011, inside an object under "error", means
    // NOT_ENOUGH_SPACE. The string "1011", the fraction 1011.5, an array and unparsable text all
    // fall back to BAD_REQUEST, so a bad error body never hides the 400 itself.
    const std::vector<Case> cases{
        {200, "", std::nullopt},
        {204, "", std::nullopt},
        {400, "{\"error\":{\"errorCode\":1011}}", Error::NOT_ENOUGH_SPACE},
        {400, "{\"error\":{\"errorCode\":1012}}", Error::BAD_REQUEST},
        {400, "{\"error\":{\"errorCode\":\"1011\"}}", Error::BAD_REQUEST},
        {400, "{\"error\":{\"errorCode\":1011.5}}", Error::BAD_REQUEST},
        {400, "not json", Error::BAD_REQUEST},
        {400, "{\"error\":[1011]}", Error::BAD_REQUEST},
        {401, "", Error::UNAUTHORIZED},
        {403, "", Error::HTTP_STATUS_ERROR},
        {429, "", Error::HTTP_STATUS_ERROR},
        {500, "", Error::HTTP_STATUS_ERROR},
    };
    for (const auto& c : cases)
        EXPECT_EQ(api->checkResponse(sitetest::answer(c.status, c.body)), c.expected) << c.status << c.body;
}

TEST_F(SiteAPI, TrackersWithKeysAndBearer) {
    // Replies are consumed in the order they are queued: first the device list, then the key for
    // D1. Of the five list elements, the empty object, the number 5 and the entry without a
    // deviceVersion are skipped rather than failing the list.
    handler->then(200, R"([{"deviceVersion":"Watch","id":"D1","wireId":"W1","ipv4addr":"10.0.0.2","ssid":"net",
        "features":["MUSIC","GPS",""]}, {}, 5, {"id":"noVersion"}, {"deviceVersion":"Band","id":"D2"}])");
    handler->then(200, R"({"data":{"attributes":{"primaryKey":{"key":"AAECAwQFBgcICQoLDA0ODw=="}}}})");
    const auto result = api->getTrackers({});
    ASSERT_FALSE(result.isError()) << Site::errorName(*result.error());
    const auto& trackers = *result.value();
    ASSERT_EQ(trackers.size(), 2u);
    // The base64 text decodes to the sixteen bytes 00 to 0f, and the psk is their lowercase hex
    // form, 32 characters long.
    EXPECT_EQ(trackers[0].data.psk, "000102030405060708090a0b0c0d0e0f");
    EXPECT_EQ(trackers[0].data.wireId, "W1");
    // The empty feature name is discarded.
    EXPECT_EQ(trackers[0].data.features, (std::set<std::string>{"GPS", "MUSIC"}));
    EXPECT_EQ(trackers[1].data.psk, "");
    // One list request plus one key request. D2 lists no features, so no key is fetched for it and
    // its psk stays empty.
    ASSERT_EQ(handler->sent.size(), 2u);
    EXPECT_EQ(handler->sent[0].path, "/1/user/-/devices.json");
    EXPECT_EQ(handler->sent[1].path, "/1/user/-/devices/device/D1/keys.json?keyType=EKCBCHJD_VOJLX");
    for (const auto& r : handler->sent) {
        // Comparing the whole map also proves that no header besides the bearer token is sent.
        EXPECT_EQ(r.headers, (std::map<std::string, std::string>{{"Authorization", "Bearer access"}}));
        EXPECT_EQ(r.method, Site::Request::GET);
    }
}

TEST_F(SiteAPI, TrackerListShapes) {
    // A JSON null counts as an empty list, but an object in place of the array is an invalid
    // reply.
    handler->then(200, "null");
    EXPECT_TRUE(api->getTrackers({}).value()->empty());
    handler->then(200, "{}");
    EXPECT_TRUE(api->getTrackers({}).isError(Error::INVALID_RESPONSE));
    // A missing key leaves the psk empty; a key call that ends unauthorised ends the whole list.
    handler->then(200, R"([{"deviceVersion":"1","id":"A","features":["MUSIC"]}])");
    handler->then(404);
    EXPECT_EQ(api->getTrackers({}).value()->at(0).data.psk, "");
    handler->then(200, R"([{"deviceVersion":"1","id":"A","features":["MUSIC"]}])");
    // The script runs in this order: the key call gets 401, the token refresh succeeds, and the
    // repeated key call gets 401 again. Unlike the 404 above, that second refusal is returned as
    // the result of the whole list.
    handler->then(401);
    handler->then(200, R"({"access_token":"a2","refresh_token":"r2"})");
    handler->then(401);
    EXPECT_TRUE(api->getTrackers({}).isError(Error::UNAUTHORIZED));
}

TEST_F(SiteAPI, CancellationReachesOnlyTheListRequest) {
    int asked = 0;
    // The first query continues and any later one cancels. If the callback were handed on to the
    // key request, that request would be cancelled and the psk would not be "0102", the hex of the
    // two bytes in "AQI=".
    const KX::CancellationCallback cancelAfterList = [&] { return ++asked > 1 ? KX::CANCEL : KX::CONTINUE; };
    handler->then(200, R"([{"deviceVersion":"1","id":"A","features":["MUSIC"]}])");
    handler->then(200, R"({"data":{"attributes":{"primaryKey":{"key":"AQI="}}}})");
    EXPECT_EQ(api->getTrackers(cancelAfterList).value()->at(0).data.psk, "0102");
    EXPECT_TRUE(api->getTrackers([] { return KX::CANCEL; }).isError(Error::CANCELLED));
    // The cancelled call adds nothing to the recorded requests, so the count is still the list and
    // key from before.
    EXPECT_EQ(handler->sent.size(), 2u);
}

TEST_F(SiteAPI, KeyReplies) {
    struct Case {
        uint16_t status;
        const char* body;
        std::optional<std::string> key;
        std::optional<Error> error;
    };
    // Each row sets either a key or an error, and the loop picks its check by whether a key is
    // present. "/w==" is the single byte ff, which shows that no fixed key length is demanded.
    const std::vector<Case> cases{
        {200, R"({"data":{"attributes":{"primaryKey":{"key":"/w=="}}}})", "ff", {}},
        {200, R"({"data":{"attributes":{"primaryKey":{}}}})", {}, Error::INVALID_RESPONSE},
        {200, R"({"data":{"attributes":{"primaryKey":{"key":7}}}})", {}, Error::INVALID_RESPONSE},
        {200, R"({"data":{"attributes":{"primaryKey":{"key":"not base64!"}}}})", {}, Error::INVALID_RESPONSE},
        {200, R"({"data":[)", {}, Error::INVALID_RESPONSE},
        {404, "", {}, Error::HTTP_STATUS_ERROR},
    };
    for (const auto& c : cases) {
        handler->then(c.status, c.body);
        const auto r = api->getTrackerPSK("D", {});
        if (c.key)
            EXPECT_EQ(r.value(), c.key) << c.body;
        else
            EXPECT_EQ(r.error(), c.error) << c.body;
    }
}

TEST_F(SiteAPI, StorageReplies) {
    // 18446744073709551615 is the largest 64-bit unsigned value. It must come through exactly,
    // which a detour through double would not allow. Entries without a serviceId and non-objects
    // are skipped, while S2 is kept although it has nothing but its id.
    handler->then(200, R"({"storageVersion":"v1","totalBytes":1000,"services":[
        {"serviceId":"S1","serviceName":"Music","allocatedBytes":18446744073709551615,"numEntities":3},
        {"serviceName":"no id"}, 4, {"serviceId":"S2"}]})");
    const auto base = api->getBaseStorageInfo("D", {});
    ASSERT_FALSE(base.isError());
    EXPECT_EQ(handler->sent.back().path, "/oktu/v1/-/devices/D/storage");
    EXPECT_EQ(base.value()->storageVersion, "v1");
    EXPECT_EQ(base.value()->totalBytes, 1000u);
    ASSERT_EQ(base.value()->services.size(), 2u);
    EXPECT_EQ(base.value()->services[0].allocatedBytes, 18446744073709551615ull);
    EXPECT_EQ(base.value()->services[1].serviceId, "S2");

    // This reply names its services by "id", not "serviceId", so the second entry counts as having
    // no id and is skipped.
    handler->then(200, R"({"storageVersion":"v2","services":[{"id":"S1","serviceName":"M","appId":"a","logoUrl":"l",
        "entityType":"e","storageBarColorCode":"#fff","isActivated":true},{"serviceId":"skipped"}]})");
    const auto full = api->getFullStorageInfo("D", {});
    ASSERT_FALSE(full.isError());
    EXPECT_EQ(handler->sent.back().path, "/oktu/v1/-/devices/D/services");
    ASSERT_EQ(full.value()->services.size(), 1u);
    EXPECT_EQ(full.value()->services[0].storageBarColorCode, "#fff");
    EXPECT_TRUE(full.value()->services[0].isActivated);

    // Hostile numbers and shapes: the whole reply is refused, nothing thrown.
    for (const char* body :
         {R"({"totalBytes":1})", R"({"storageVersion":""})", R"({"storageVersion":"v","totalBytes":-1})",
          R"({"storageVersion":"v","totalBytes":1e30})", R"({"storageVersion":"v","totalBytes":"12"})",
          R"({"storageVersion":"v","totalBytes":[1]})", R"({"storageVersion":"v","totalBytes":0.5})",
          R"({"storageVersion":"v","services":[{"serviceId":"S","allocatedBytes":-5}]})",
          R"({"storageVersion":"v","services":[{"serviceId":"S","numEntities":{}}]})", "",
          "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[["}) {
        // A missing service id drops just that entry, but a number of the wrong type or range
        // inside a service, such as -5, refuses the entire reply.
        handler->then(200, body);
        EXPECT_TRUE(api->getBaseStorageInfo("D", {}).isError(Error::INVALID_RESPONSE)) << body;
    }
    // Nesting of 100000 levels has to end in an ordinary error instead of exhausting the stack.
    std::string deep(100000, '[');
    handler->then(200, deep);
    EXPECT_TRUE(api->getBaseStorageInfo("D", {}).isError(Error::INVALID_RESPONSE));
    // The filler alone is kMaxJsonText characters, so with its wrapping the text exceeds that
    // limit. It is otherwise well formed and has a storageVersion, leaving size as the reason for
    // refusal.
    handler->then(200, "{\"storageVersion\":\"v\",\"x\":\"" + std::string(Site::kMaxJsonText, 'a') + "\"}");
    EXPECT_TRUE(api->getBaseStorageInfo("D", {}).isError(Error::INVALID_RESPONSE));
}

TEST_F(SiteAPI, Reservation) {
    EXPECT_EQ(Site::API::reservationBody({}, ""), "{\"numEntities\":0,\"reservedBytes\":0,\"version\":\"\"}\n");
    EXPECT_EQ(Site::API::reservationBody({}, "").size(), 48u + 1);  // and the line feed
    handler->then(400, R"({"error":{"errorCode":1011}})");
    // The service id goes into the path, allocatedBytes is sent as reservedBytes, and the service
    // name is not sent at all.
    Site::OktuService::BaseInfo entry{"S1", "Music", 18446744073709551615ull, 2};
    EXPECT_TRUE(api->reserveOktuStorage("D", entry, "v1", {}).isError(Error::NOT_ENOUGH_SPACE));
    // This reference is used only before the next request, because growing `sent` could invalidate
    // it.
    const auto& sent = handler->sent.back();
    EXPECT_EQ(sent.method, Site::Request::POST);
    EXPECT_EQ(sent.path, "/oktu/v1/S1/devices/D/storage");
    EXPECT_EQ(sitetest::text(sent.body),
              "{\"numEntities\":2,\"reservedBytes\":18446744073709551615,\"version\":\"v1\"}\n");
    EXPECT_EQ(sent.headers.size(), 1u);
    handler->then(200, R"({"storageVersion":"v2","totalBytes":5,"services":[]})");
    EXPECT_EQ(api->reserveOktuStorage("D", entry, "v1", {}).value()->storageVersion, "v2");
}

TEST_F(SiteAPI, Profile) {
    struct Case {
        const char* body;
        std::optional<Site::UserInfo> user;
    };
    // displayName is required, while a missing encodedId just becomes an empty string.
    const std::vector<Case> cases{
        {R"({"user":{"displayName":"Ann","encodedId":"X"}})", Site::UserInfo("Ann", "X")},
        {R"({"user":{"displayName":"Ann"}})", Site::UserInfo("Ann", "")},
        {R"({"user":{}})", {}},
        {R"({"user":"Ann"})", {}},
        {"null", {}},
        {"[1]", {}},
    };
    for (const auto& c : cases) {
        handler->then(200, c.body);
        const auto r = api->getUserInfo({});
        if (c.user)
            EXPECT_EQ(r.value(), c.user) << c.body;
        else
            EXPECT_TRUE(r.isError(Error::INVALID_RESPONSE)) << c.body;
    }
    EXPECT_EQ(handler->sent.back().path, "/1/user/-/profile.json");
}

TEST_F(SiteAPI, NoManagerNoTokensNoTransport) {
    // A null manager and a manager without tokens both give UNAUTHORIZED, and a null transport
    // gives CONNECTION_ERROR. The final check confirms that the handler was never reached.
    EXPECT_TRUE(Site::API::createPtr(0, handler, nullptr)->getUserInfo({}).isError(Error::UNAUTHORIZED));
    EXPECT_TRUE(Site::API::createPtr(0, handler, Site::AuthenticationManager::createPtr())
                    ->getUserInfo({})
                    .isError(Error::UNAUTHORIZED));
    EXPECT_TRUE(Site::API::createPtr(0, nullptr, auth)->getUserInfo({}).isError(Error::CONNECTION_ERROR));
    EXPECT_TRUE(handler->sent.empty());
}

TEST(SiteResultHelpers, Filters) {
    using R = Site::Result<std::string>;
    // The loop relies on the numeric values of Error, so renumbering the enum breaks it. Codes 0,
    // 3 and 6 survive the first filter and only 6 survives the second; code 3, for example, stays
    // an error after the first but not after the second.
    for (int code = 0; code <= 6; ++code) {
        const R failed(static_cast<Error>(code));
        const bool interrupting = code == 0 || code == 3 || code == 6;
        EXPECT_EQ(failed.ignoreNonInterruptionErrors().isError(), interrupting) << code;
        EXPECT_EQ(failed.ignoreNonCancellationErrors().isError(), code == 6) << code;
    }
    // A successful result passes through the filter with its value intact.
    EXPECT_EQ(R(std::string("v")).ignoreNonCancellationErrors().value(), "v");
}

}  // namespace
