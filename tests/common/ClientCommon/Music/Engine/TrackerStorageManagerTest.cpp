// The tracker storage manager: which endpoint each load uses, how a short
// answer is merged, and the bookings with their retry, against an in-memory
// storage service that records the exact sequence of calls; then the same
// against the web API stand-in with two clients booking on one watch.

#include <gtest/gtest.h>

#include <json/reader.h>
#include <json/value.h>
#include <json/writer.h>

#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/ClientCommon/Music/Engine/TrackerStorageManager.h"
#include "desktop/Music/Sources/Site/KXSiteRequestHandler.h"
#include "tests/support/site/StandInClient.h"

namespace {

using Music::StorageInfoPtr;
using Site::Error;

// A reference: bound at compile time, so it is ready before any static initialiser runs.
const std::string& kMusic = Site::OktuService::EKCBCHJD_VOJLX_ID;
// The service below matches paths against this id, and both fixtures create their managers with
// it. A request for another device would end in the 404 branch.
constexpr const char* kDevice = "AABBCCDDEEFF";

// One entry as the service stores it. The colour goes out in the full form alone, which lets tests
// tell fields that were loaded from fields kept out of the cache.
struct Service {
    std::string id;
    std::string name;
    uint64_t bytes = 0;
    uint64_t entities = 0;
    std::string color;
};

// The device-storage service in memory. Calls are recorded as "full",
// "base" and "book"; a booking is refused with the next scripted refusal
// (400 with the error code given) before the version is even looked at.
class StorageService : public Site::RequestHandler {
public:
    // The lock is held from here until the answer is ready, so requests are served one at a time.
    // Only the wait lets go of it, which is how a test can change the fields while a request is
    // held.
    Site::ResponseResult perform(const Site::Request& request, const KX::CancellationCallback&) override {
        std::unique_lock<std::mutex> lock(mutex);
        ++inFlight;
        opened.wait(lock, [this] { return !held; });
        --inFlight;
        const std::string prefix = std::string("/oktu/v1/-/devices/") + kDevice;
        if (request.method == Site::Request::GET && request.path == prefix + "/services") return answer("full", full());
        if (request.method == Site::Request::GET && request.path == prefix + "/storage") return answer("base", base());
        // A booking names the music service in its path, where the two loads have "-". A booking
        // for another service would fall through to the branch below.
        if (request.method == Site::Request::POST &&
            request.path == "/oktu/v1/" + kMusic + "/devices/" + kDevice + "/storage")
            return book(std::string(request.body.begin(), request.body.end()));
        // Goes into the same list as the expected calls, so a wrong path shows up in the
        // comparison of calls and not just as an error result.
        calls.push_back("unexpected " + request.path);
        return Site::Response{404, {}};
    }

    // Guards all the fields below. Tests take it when a load may be running on another thread, and
    // set the fields directly when none is.
    std::mutex mutex;
    std::condition_variable opened;
    bool held = false;  // while set, requests wait before they are answered
    // Requests held at the gate: the count goes up before the wait and down after it. A test that
    // reads 1 here knows the load has reached the service.
    int inFlight = 0;
    std::vector<std::string> calls;
    std::vector<std::string> bookedVersions;
    // Music has to stay the first entry, because an accepted booking writes to index 0.
    std::vector<Service> services{{kMusic, "Music", 100, 1, "#00B0B9"}, {"pay-1", "Wallet", 50, 2, "#FF0000"}};
    uint64_t total = 1000;
    int version = 1;
    std::vector<int> refusals;          // error codes of the next refused bookings
    std::map<std::string, int> faults;  // call name -> HTTP status answered once

private:
    // The call is recorded even if a fault answers it. The fault is erased as it is used, so the
    // next call of that name succeeds again.
    Site::ResponseResult answer(const std::string& call, const Json::Value& body) {
        calls.push_back(call);
        if (auto fault = faults.find(call); fault != faults.end()) {
            const int status = fault->second;
            faults.erase(fault);
            return Site::Response{static_cast<uint16_t>(status), {}};
        }
        return Site::Response{200, bytes(body)};
    }
    // The quoted version is recorded before the refusals are looked at, so refused bookings leave
    // theirs too. It is not compared with the current one: whether a booking counts as stale is up
    // to the scripted refusals.
    Site::ResponseResult book(const std::string& text) {
        calls.push_back("book");
        Json::Value body;
        std::string errors;
        const std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
        reader->parse(text.data(), text.data() + text.size(), &body, &errors);
        bookedVersions.push_back(body["version"].asString());
        if (!refusals.empty()) {
            Json::Value error;
            error["error"]["errorCode"] = refusals.front();
            refusals.erase(refusals.begin());
            return Site::Response{400, bytes(error)};
        }
        services[0].bytes = body["reservedBytes"].asUInt64();
        services[0].entities = body["numEntities"].asUInt64();
        // Has to come before the answer is built, so that the answer carries the new version: the
        // first accepted booking on a fresh service returns "v2".
        ++version;
        return Site::Response{200, bytes(base())};
    }
    // The part both forms share. The services start out as an array, so a service without entries
    // sends an empty list and not null.
    Json::Value head() const {
        Json::Value root;
        root["storageVersion"] = "v" + std::to_string(version);
        root["totalBytes"] = Json::UInt64(total);
        root["services"] = Json::Value(Json::arrayValue);
        return root;
    }
    // The short form: it has neither colour nor app id, and the id is called "serviceId" where the
    // full form says "id".
    Json::Value base() const {
        Json::Value root = head();
        for (const auto& s : services) {
            Json::Value e;
            e["serviceId"] = s.id;
            e["serviceName"] = s.name;
            e["allocatedBytes"] = Json::UInt64(s.bytes);
            e["numEntities"] = Json::UInt64(s.entities);
            root["services"].append(e);
        }
        return root;
    }
    Json::Value full() const {
        Json::Value root = head();
        for (const auto& s : services) {
            Json::Value e;
            e["id"] = s.id;
            e["serviceName"] = s.name;
            e["allocatedBytes"] = Json::UInt64(s.bytes);
            e["numEntities"] = Json::UInt64(s.entities);
            e["storageBarColorCode"] = s.color;
            e["appId"] = "app-" + s.id;
            root["services"].append(e);
        }
        return root;
    }
    static std::vector<uint8_t> bytes(const Json::Value& value) {
        const std::string text = Json::writeString(Json::StreamWriterBuilder(), value);
        return {text.begin(), text.end()};
    }
};

// The manager's client is built from the service, so the service must be declared first. Tests
// that loop over cases replace both together, since an existing manager would go on talking to the
// old service.
class StorageManager : public ::testing::Test {
protected:
    std::shared_ptr<StorageService> service = std::make_shared<StorageService>();
    std::shared_ptr<Music::TrackerStorageManager> manager = Music::TrackerStorageManager::createPtr(
        kDevice,
        Site::API::createPtr(0, service, std::make_shared<Site::AuthenticationManager>(Site::OAuth("a", "r"))));

    // Empties the list as it reads it, so a check covers just the calls since the previous one.
    // The clear() is needed because a moved-from vector is not guaranteed to be empty.
    std::vector<std::string> takeCalls() {
        std::lock_guard<std::mutex> lock(service->mutex);
        auto calls = std::move(service->calls);
        service->calls.clear();
        return calls;
    }
    // Loads by the manager's own choice of endpoint and returns null after a failure.
    StorageInfoPtr load() {
        const auto result = manager->loadStorageInfo({});
        EXPECT_FALSE(result.isError()) << Site::errorName(*result.error());
        return result.isError() ? nullptr : *result.value();
    }
    static Site::OktuService::BaseInfo music(uint64_t bytes, uint64_t entities) {
        return {kMusic, "Music", bytes, entities};
    }
    static std::vector<std::string> ids(const StorageInfoPtr& info) {
        std::vector<std::string> out;
        for (const auto& s : info->services) out.push_back(s->info().serviceId);
        return out;
    }
    using Calls = std::vector<std::string>;
};

TEST_F(StorageManager, FirstLoadIsFullThenBase) {
    EXPECT_EQ(manager->getStorageInfo(), nullptr);
    const StorageInfoPtr first = load();
    EXPECT_EQ(takeCalls(), Calls{"full"});
    ASSERT_TRUE(first);
    EXPECT_EQ(first->totalBytes, 1000u);
    EXPECT_EQ(ids(first), (Calls{kMusic, "pay-1"}));
    EXPECT_EQ(first->services[1]->info().storageBarColorCode, "#FF0000");
    EXPECT_EQ(manager->getStorageInfo(), first);

    // The same version again: nothing changes, not even entries that differ.
    service->services[1].bytes = 70;
    // The answer now says 70 bytes for the wallet, but its version is still "v1", so the cached
    // picture is returned as it was.
    EXPECT_EQ(load(), first);
    EXPECT_EQ(takeCalls(), Calls{"base"});

    // A new version: merged in place of the cache, fields of the full form kept.
    service->version = 2;
    service->total = 1200;
    // With "v2" the 70 bytes are taken over. The short answer has no colour or app id, so those
    // come from the cached entry.
    const StorageInfoPtr merged = load();
    EXPECT_EQ(takeCalls(), Calls{"base"});
    ASSERT_NE(merged, first);
    EXPECT_EQ(merged->totalBytes, 1200u);
    EXPECT_EQ(merged->services[0], first->services[0]) << "an unchanged entry is the same object";
    EXPECT_EQ(merged->services[1]->info().allocatedBytes, 70u);
    EXPECT_EQ(merged->services[1]->info().storageBarColorCode, "#FF0000");
    EXPECT_EQ(merged->services[1]->info().appId, "app-pay-1");
    EXPECT_EQ(first->services[1]->info().allocatedBytes, 50u) << "a published picture never changes";
}

TEST_F(StorageManager, ShortAnswersThatCannotBeMerged) {
    struct Case {
        const char* what;
        std::vector<Service> services;
        Calls calls;
        Calls ids;
    };
    const Service musicEntry{kMusic, "Music", 100, 1, "#00B0B9"};
    // A new service cannot be taken from a short answer, which lacks some of its fields, so a full
    // load follows. A service that went can simply be dropped. In the last row the number of
    // services stays at two, so comparing counts would miss the change; the ids have to be
    // matched.
    const Case cases[] = {
        {"a service appeared",
         {musicEntry, {"pay-1", "Wallet", 50, 2, ""}, {"maps", "Maps", 10, 1, "#00FF00"}},
         {"base", "full"},
         {kMusic, "pay-1", "maps"}},
        {"a cached service went", {musicEntry}, {"base"}, {kMusic}},
        {"one went while another came",
         {musicEntry, {"maps", "Maps", 10, 1, "#00FF00"}},
         {"base", "full"},
         {kMusic, "maps"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        service = std::make_shared<StorageService>();
        manager = Music::TrackerStorageManager::createPtr(
            kDevice,
            Site::API::createPtr(0, service, std::make_shared<Site::AuthenticationManager>(Site::OAuth("a", "r"))));
        // Fills the cache and discards the "full" call it took, leaving only the calls of the
        // second load to compare.
        load();
        takeCalls();
        service->services = c.services;
        // Moves the version away from the cached "v1"; with the same version the changed list
        // would be ignored.
        service->version = 5;
        const StorageInfoPtr info = load();
        EXPECT_EQ(takeCalls(), c.calls);
        ASSERT_TRUE(info);
        EXPECT_EQ(ids(info), c.ids);
        // The version of whatever was applied is the one the next booking quotes.
        manager->requestSpace(music(1, 1), {});
        EXPECT_EQ(service->bookedVersions.back(), "v5");
    }
}

// A short answer has nothing to take the remaining fields from when the cache is empty. merge()
// then returns false and stores nothing; in a booking before any load, this is what leads to the
// full load.
TEST_F(StorageManager, MergeWithNothingCachedIsRefused) {
    EXPECT_FALSE(manager->merge({10, "v9", {music(1, 1)}}));
    EXPECT_EQ(manager->getStorageInfo(), nullptr);
}

TEST_F(StorageManager, AFailedLoadLeavesTheCache) {
    const StorageInfoPtr first = load();
    // A new version means that a successful load would have produced a new picture, so finding the
    // same pointer afterwards shows that the failure changed nothing.
    service->version = 3;
    service->faults["base"] = 500;
    const auto failed = manager->loadStorageInfo({});
    ASSERT_TRUE(failed.isError());
    EXPECT_EQ(*failed.error(), Error::HTTP_STATUS_ERROR);
    EXPECT_EQ(manager->getStorageInfo(), first);
    // The cache is filled, so an ordinary load would ask for the short form. The full load is
    // called directly to reach its own failure.
    service->faults["full"] = 503;
    EXPECT_TRUE(manager->loadFullStorageInfo({}).isError(Error::HTTP_STATUS_ERROR));
    EXPECT_EQ(manager->getStorageInfo(), first);
}

TEST_F(StorageManager, Bookings) {
    struct Case {
        const char* what;
        std::vector<int> refusals;
        Calls calls;
        std::optional<Error> error;
    };
    // Code 1012 means a stale version: the manager reloads and books once more. Code 1011 means
    // too little space and ends the attempt at once. With 1012 twice the calls are book, base,
    // book, base: the second refusal is followed by a reload too, but not by a third booking.
    const Case cases[] = {
        {"accepted", {}, {"book"}, std::nullopt},
        {"stale once, then accepted", {1012}, {"book", "base", "book"}, std::nullopt},
        {"stale twice", {1012, 1012}, {"book", "base", "book", "base"}, Error::INVALID_RESPONSE},
        {"not enough space", {1011}, {"book"}, Error::NOT_ENOUGH_SPACE},
        {"stale, then not enough space", {1012, 1011}, {"book", "base", "book"}, Error::NOT_ENOUGH_SPACE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        service = std::make_shared<StorageService>();
        manager = Music::TrackerStorageManager::createPtr(
            kDevice,
            Site::API::createPtr(0, service, std::make_shared<Site::AuthenticationManager>(Site::OAuth("a", "r"))));
        const StorageInfoPtr before = load();
        takeCalls();
        service->refusals = c.refusals;
        const auto result = manager->requestSpace(music(400, 7), {});
        EXPECT_EQ(takeCalls(), c.calls);
        EXPECT_EQ(result.error(), c.error);
        // The first booking quotes the version of the picture loaded just before.
        EXPECT_EQ(service->bookedVersions.front(), "v1");
        if (c.error) {
            // After a refusal the cached amount is still the 100 bytes the service started with,
            // not the 400 asked for.
            EXPECT_EQ(manager->getStorageInfo()->services[0]->info().allocatedBytes, 100u);
            continue;
        }
        // An accepted booking is answered in the short form and merged like a load: 400 bytes and
        // 7 entities are new, the colour comes from the cache, and the untouched wallet entry
        // remains the same object.
        const StorageInfoPtr after = *result.value();
        EXPECT_EQ(after, manager->getStorageInfo());
        EXPECT_EQ(after->getPersonalMusicService()->info().allocatedBytes, 400u);
        EXPECT_EQ(after->getPersonalMusicService()->info().numEntities, 7u);
        EXPECT_EQ(after->getPersonalMusicService()->info().storageBarColorCode, "#00B0B9");
        EXPECT_EQ(after->services[1], before->services[1]);
    }
}

TEST_F(StorageManager, ABookingBeforeAnyLoadEndsWithTheFullPicture) {
    service->refusals = {1012};  // an empty version is always stale
    const auto result = manager->requestSpace(music(300, 2), {});
    ASSERT_FALSE(result.isError()) << Site::errorName(*result.error());
    // The first booking has no version to quote and is refused. The short reload cannot be merged
    // into an empty cache, so a full load follows, and the second booking quotes the "v1" it
    // brought.
    EXPECT_EQ(takeCalls(), (Calls{"book", "base", "full", "book"}));
    EXPECT_EQ(service->bookedVersions, (Calls{"", "v1"}));
    EXPECT_EQ((*result.value())->getPersonalMusicService()->info().allocatedBytes, 300u);
}

TEST_F(StorageManager, ReadersNeverWaitForARequest) {
    const StorageInfoPtr first = load();
    // Makes the held answer differ from the cache, so its arrival can be seen at the end.
    service->version = 2;
    {
        std::lock_guard<std::mutex> lock(service->mutex);
        service->held = true;
    }
    auto loading = std::async(std::launch::async, [this] { return manager->loadStorageInfo({}); });
    // Polls until the load is waiting inside the service; reading earlier might happen before the
    // request was even sent. The sleep comes before the lock, so the mutex is free for the request
    // in between.
    for (bool waiting = true; waiting;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::lock_guard<std::mutex> lock(service->mutex);
        waiting = service->inFlight == 0;
    }
    // The load holds its request open; the cached picture is still there to read.
    auto reading = std::async(std::launch::async, [this] { return manager->getStorageInfo(); });
    ASSERT_EQ(reading.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    // Still the old picture: version 2 is not visible until the request has been answered.
    EXPECT_EQ(reading.get(), first);
    {
        std::lock_guard<std::mutex> lock(service->mutex);
        service->held = false;
        // The held request sleeps on this condition, so clearing the flag alone would not wake it.
        service->opened.notify_all();
    }
    EXPECT_FALSE(loading.get().isError());
    EXPECT_NE(manager->getStorageInfo(), first);
}

// A manager can exist without a web API client. Its loads and bookings then return an error
// instead of touching the null pointer, and the cache stays empty.
TEST_F(StorageManager, WithoutAClientEveryCallIsAConnectionError) {
    const auto lonely = Music::TrackerStorageManager::createPtr(kDevice, nullptr);
    EXPECT_TRUE(lonely->loadStorageInfo({}).isError(Error::CONNECTION_ERROR));
    EXPECT_TRUE(lonely->loadBaseStorageInfo({}).isError(Error::CONNECTION_ERROR));
    EXPECT_TRUE(lonely->loadFullStorageInfo({}).isError(Error::CONNECTION_ERROR));
    EXPECT_TRUE(lonely->requestSpace(music(1, 1), {}).isError(Error::CONNECTION_ERROR));
    EXPECT_EQ(lonely->getStorageInfo(), nullptr);
}

// The byte counts serve as labels that tell which entry was found. In the row with two music
// entries they are 2 and 3, so finding 2 proves that the first one wins. Ids are compared exactly,
// letter case included.
TEST(StorageInfoRecord, PersonalMusicEntry) {
    const auto entry = [](const std::string& id, uint64_t bytes) {
        Site::OktuService::FullInfo info;
        info.serviceId = id;
        info.allocatedBytes = bytes;
        return Site::OktuService::createPtr(info);
    };
    struct Case {
        const char* what;
        std::vector<Music::StorageInfo::ServicePtr> services;
        std::optional<uint64_t> found;
    };
    const Case cases[] = {
        {"none", {}, std::nullopt},
        {"another service only", {entry("pay-1", 1)}, std::nullopt},
        {"letter case differs", {entry("C208D66E-E0AE-36AB-E97D-E8DDD63C2AEA", 1)}, std::nullopt},
        {"two entries: the first", {entry("pay-1", 1), entry(kMusic, 2), entry(kMusic, 3)}, 2},
        {"null entries are left out", {nullptr, entry(kMusic, 4)}, 4},
    };
    for (const Case& c : cases) {
        const auto info = Music::StorageInfo::createPtr(10, c.services);
        const auto found = info->getPersonalMusicService();
        EXPECT_EQ(found ? std::optional<uint64_t>(found->info().allocatedBytes) : std::nullopt, c.found) << c.what;
        // Null entries are removed when the picture is created, so code that walks the list need
        // not test for them.
        for (const auto& s : info->services) EXPECT_TRUE(s) << c.what;
    }
}

// Two clients booking on one watch of the stand-in: the second one's booking
// quotes a version the first one moved, is refused, reloads and books again.
class StorageManagerOnStandIn : public testsupport::site::StandInSuite {
protected:
    void SetUp() override {
        ASSERT_NE(standIn, nullptr);
        resetStandIn("access-S", "refresh-S");
    }
    std::shared_ptr<Music::TrackerStorageManager> client() {
        return Music::TrackerStorageManager::createPtr(
            kDevice, testsupport::site::standInAPI(*standIn, "access-S", "refresh-S"));
    }
    // Counts the booking requests received so far, refused ones included. Tests compare it with a
    // count taken beforehand. Searching backwards from position 0 makes rfind a test for the start
    // of the path.
    int bookings() {
        int count = 0;
        for (const auto& r : standIn->requests())
            if (r["method"].asString() == "POST" && r["target"].asString().rfind("/oktu/", 0) == 0) ++count;
        return count;
    }
};

TEST_F(StorageManagerOnStandIn, AConflictingBookingIsRetriedWithTheNewVersion) {
    const auto first = client();
    const auto second = client();
    const auto a = first->loadStorageInfo({});
    ASSERT_FALSE(a.isError()) << Site::errorName(*a.error());
    ASSERT_TRUE((*a.value())->getPersonalMusicService());
    // Both clients have to load before either books, so that they start from the same version and
    // the first booking makes the second client's version stale.
    ASSERT_FALSE(second->loadStorageInfo({}).isError());

    const int before = bookings();
    const auto booked = first->requestSpace({kMusic, "Music", 5000, 3}, {});
    ASSERT_FALSE(booked.isError()) << Site::errorName(*booked.error());
    EXPECT_EQ((*booked.value())->getPersonalMusicService()->info().allocatedBytes, 5000u);
    EXPECT_EQ(bookings(), before + 1);

    const auto rebooked = second->requestSpace({kMusic, "Music", 7000, 4}, {});
    ASSERT_FALSE(rebooked.isError()) << Site::errorName(*rebooked.error());
    // One booking from the first client and two from the second, whose first attempt still quoted
    // the old version.
    EXPECT_EQ(bookings(), before + 3) << "one refused for its stale version, one accepted";
    EXPECT_EQ((*rebooked.value())->getPersonalMusicService()->info().allocatedBytes, 7000u);
    EXPECT_EQ((*rebooked.value())->getPersonalMusicService()->info().numEntities, 4u);
    // A client learns of the other's booking only through a request of its own, so this cache
    // still shows 5000.
    EXPECT_EQ(first->getStorageInfo()->getPersonalMusicService()->info().allocatedBytes, 5000u);

    // Asks for one byte more than the whole storage. This client's version is stale by now, so the
    // first refusal is about the version; the second attempt quotes the new one and is refused for
    // space.
    const auto tooMuch = first->requestSpace({kMusic, "Music", (*a.value())->totalBytes + 1, 1}, {});
    EXPECT_TRUE(tooMuch.isError(Error::NOT_ENOUGH_SPACE));
    EXPECT_EQ(bookings(), before + 5) << "stale first, then the space refused at once";
    EXPECT_EQ(first->getStorageInfo()->getPersonalMusicService()->info().allocatedBytes, 7000u)
        << "the reload between the two bookings shows the other client's booking";
}

TEST_F(StorageManagerOnStandIn, AKeepsRefusingServiceEndsAfterTwoBookings) {
    const auto manager = client();
    ASSERT_FALSE(manager->loadStorageInfo({}).isError());
    Json::Value refuse;
    // The loads use "-" in place of the service id, so this path affects bookings and leaves the
    // reload between them working.
    refuse["path"] = "/oktu/v1/" + kMusic;
    refuse["kind"] = "status";
    refuse["status"] = 400;
    refuse["body"] = R"({"error":{"errorCode":1012}})";
    // Keeps the refusal in place for the retry as well; if it applied once, the second booking
    // could be accepted.
    refuse["times"] = -1;
    standIn->fault(refuse);
    const int before = bookings();
    EXPECT_TRUE(manager->requestSpace({kMusic, "Music", 10, 1}, {}).isError(Error::INVALID_RESPONSE));
    // Two bookings and then an error: the retry is limited, so a service that goes on reporting a
    // stale version cannot keep the client in a loop.
    EXPECT_EQ(bookings(), before + 2);
}

}  // namespace
