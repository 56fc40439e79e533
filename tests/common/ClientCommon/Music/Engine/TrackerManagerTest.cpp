// The tracker manager: which tracker of the account becomes current, how a
// refresh keeps or replaces it, what is written to the site data storage and
// on which thread, and the watch's multicast-DNS name, against the web API
// stand-in and our multicast DNS responder. The program runs in a network
// namespace of its own, so the resolver's queries never leave it.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "common/ClientCommon/Music/Engine/TrackerManager.h"
#include "tests/common/ClientCommon/Music/Engine/FakeSiteDataStorage.h"
#include "tests/support/netns/OwnNetwork.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/site/StandInClient.h"

namespace {

using Events = std::vector<std::string>;
using Site::Error;

// Turns a digest into lower-case text, two characters a byte with the high half first: 0xba gives
// "ba". 32 bytes therefore give the 64 characters that the literals below are written in.
std::string hex(const std::array<uint8_t, 32>& digest) {
    static const char* digits = "0123456789abcdef";
    std::string text;
    for (uint8_t b : digest) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

// Both expected values are well-known SHA-256 results, so the function is held against the
// standard and not against its own output. The empty text covers input with no bytes to hash.
TEST(TrackerNames, Sha256) {
    EXPECT_EQ(hex(Music::sha256("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(hex(Music::sha256("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

// A name is the version, a dot, the Base64 form of a 32-byte hash and ".local". The first two rows
// differ only in letter case and share one name, so the wire id is hashed as decoded bytes, not as
// text. A wire id that cannot be decoded still gives a well-formed name, with the hash of no
// bytes.
TEST(TrackerNames, MulticastHostName) {
    const std::string ofNoBytes = "47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=";
    struct Case {
        const char* version;
        const char* wireId;
        std::string name;
    };
    const Case cases[] = {
        {"Vela", "AABBCCDDEEFF", "Vela.FyJrH2iuus3vB0ZFD2QodGOLKVcH73P7LGu3+I6Jkp8=.local"},
        {"Vela", "aabbccddeeff", "Vela.FyJrH2iuus3vB0ZFD2QodGOLKVcH73P7LGu3+I6Jkp8=.local"},
        {"Vela", "AABBCCDDEEF", "Vela." + ofNoBytes + ".local"},  // odd length: no bytes
        {"Vela", "ZZ", "Vela." + ofNoBytes + ".local"},           // not hexadecimal: no bytes
        {"Mira", "", "Mira." + ofNoBytes + ".local"},
    };
    for (const Case& c : cases) EXPECT_EQ(Music::TrackerManager::mdnsHostName(c.version, c.wireId), c.name) << c.wireId;
}

// Only the wire id and the address vary between records. The rest stays fixed, so a test that sees
// a tracker replaced can put it down to the wire id.
Site::TrackerInfo record(const std::string& wireId, const std::string& ip = "10.0.0.1") {
    Site::TrackerInfo info;
    info.data.version = "Vela";
    info.data.wireId = wireId;
    info.data.ipAddress = ip;
    info.data.features = {"MUSIC"};
    return info;
}

// Walks one manager through a new tracker, an update, a replacement and both ways of clearing it,
// then compares the writes that resulted. Trackers are compared by pointer, since callers may hold
// on to the object.
TEST(TrackerManagerRecords, SetAndResetAndWhatIsStored) {
    const auto storage = std::make_shared<enginetest::FakeSiteDataStorage>();
    const auto manager = Music::TrackerManager::createPtr(nullptr, storage);
    EXPECT_EQ(manager->getCurrentTracker(), nullptr);
    // The refused refresh must leave no trace in the storage either: the list of events checked at
    // the end begins with the save that follows.
    EXPECT_TRUE(manager->refreshCurrentTracker({}).isError(Error::CONNECTION_ERROR)) << "no web-API client";

    manager->setCurrentTrackerInfo(record("A1"));
    const auto first = manager->getCurrentTracker();
    ASSERT_TRUE(first);
    // The wire id is unchanged, so the existing object takes the new address, and the pointer
    // obtained earlier shows it. "B2" below is another wire id and gets an object of its own.
    manager->setCurrentTrackerInfo(record("A1", "10.0.0.2"));
    EXPECT_EQ(manager->getCurrentTracker(), first);
    EXPECT_EQ(first->getInfo().data.ipAddress, "10.0.0.2");
    manager->setCurrentTrackerInfo(record("B2"));
    ASSERT_TRUE(manager->getCurrentTracker());
    EXPECT_NE(manager->getCurrentTracker(), first);
    // A record with an empty wire id counts as no tracker: the current one is cleared and the
    // stored one deleted, rather than an empty record being saved.
    manager->setCurrentTrackerInfo(record(""));
    EXPECT_EQ(manager->getCurrentTracker(), nullptr);
    // Sets a tracker again so that the explicit reset has something to clear. It accounts for the
    // second "delete tracker" below.
    manager->setCurrentTrackerInfo(record("C3"));
    manager->resetCurrentTracker();
    EXPECT_EQ(manager->getCurrentTracker(), nullptr);

    // Writes happen in the background, so the test waits for all six before comparing: four saves
    // (A1 twice, B2, C3) and two deletes.
    ASSERT_TRUE(storage->waitForEvents(6));
    EXPECT_EQ(storage->events(), (Events{"save A1 10.0.0.1", "save A1 10.0.0.2", "save B2 10.0.0.1", "delete tracker",
                                         "save C3 10.0.0.1", "delete tracker"}));
    // One shared thread, different from the caller's, is what lets the events be compared in the
    // exact order of the calls.
    for (const auto& id : storage->writerThreads()) {
        EXPECT_NE(id, std::this_thread::get_id()) << "writes run on the manager's own thread";
        EXPECT_EQ(id, storage->writerThreads().front());
    }
}

TEST(TrackerManagerRecords, QueuedWritesOutliveTheManager) {
    const auto storage = std::make_shared<enginetest::FakeSiteDataStorage>();
    // The gate has to be closed before the first record is set; otherwise the writes could be
    // finished before the manager goes, and the test would show nothing.
    storage->closeGate();
    auto manager = Music::TrackerManager::createPtr(nullptr, storage);
    manager->setCurrentTrackerInfo(record("A1"));
    manager->setCurrentTrackerInfo(record("A1", "10.0.0.7"));
    manager->resetCurrentTracker();
    manager.reset();  // the first write is held at the gate, two more wait behind it
    storage->openGate();
    ASSERT_TRUE(storage->waitForEvents(3));
    EXPECT_EQ(storage->events(), (Events{"save A1 10.0.0.1", "save A1 10.0.0.7", "delete tracker"}));
    // The events show the order of the writes, the reader what they leave behind: the delete came
    // last, so no tracker is found.
    const Music::SiteDataStorage::Reader reader(storage);
    EXPECT_FALSE(reader.loadTracker());
}

TEST(TrackerManagerRecords, WithoutAStorageNothingIsPosted) {
    const auto manager = Music::TrackerManager::createPtr(nullptr, nullptr);
    // The shared pointer doubles as a probe. The job captures a second reference, so a count back
    // at 1 after the call means that no copy of the job is waiting anywhere.
    const auto ran = std::make_shared<std::atomic<bool>>(false);
    manager->setCurrentTrackerInfo(record("A1"));
    EXPECT_TRUE(manager->getCurrentTracker());
    manager->perfornStorageAction([ran] { *ran = true; });
    EXPECT_EQ(ran.use_count(), 1) << "the job was not kept";
    // Gives a job that was posted after all the time to run and set the flag.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(*ran);
}

class TrackerManagerOnStandIn : public testsupport::site::StandInSuite {
protected:
    static void SetUpTestSuite() {
        if (testsupport::netns::inOwnNetwork()) startStandIn();
    }
    void SetUp() override {
        std::string why;
        // A refresh sends multicast DNS queries: only inside our own namespace.
        if (!testsupport::netns::inOwnNetwork(&why)) GTEST_SKIP() << "no network namespace of our own: " << why;
        ASSERT_NE(standIn, nullptr);
        // makeManager gives its client the same two tokens; change them in both places together.
        resetStandIn("access-T", "refresh-T");
        setDevices({band(), watch("W1", "AABBCCDDEEFF", "192.0.2.10")});
    }

    // A device as the web API lists it. "MUSIC" among the features together with a non-empty
    // version makes it eligible; the band below lacks that feature.
    static Json::Value watch(const std::string& id, const std::string& wireId, const std::string& ip,
                             const std::string& version = "Vela") {
        Json::Value d;
        d["id"] = id;
        d["deviceVersion"] = version;
        d["wireId"] = wireId;
        d["ipv4addr"] = ip;
        d["features"].append("GPS");
        d["features"].append("MUSIC");
        return d;
    }
    static Json::Value band() {
        Json::Value d;
        d["id"] = "T1";
        d["deviceVersion"] = "Band";
        d["wireId"] = "0102";
        d["features"].append("STEPS");
        return d;
    }
    // Replaces the account's device list and keeps the given order, which matters because the
    // first eligible entry is chosen. The value starts out as an array, so an empty vector is sent
    // as an empty list and not as null.
    void setDevices(const std::vector<Json::Value>& devices) {
        Json::Value list(Json::arrayValue);
        for (const auto& d : devices) list.append(d);
        standIn->control("devices", list);
    }
    std::shared_ptr<Music::TrackerManager> makeManager(std::shared_ptr<Music::SiteDataStorage> with) {
        auto made = Music::TrackerManager::createPtr(testsupport::site::standInAPI(*standIn, "access-T", "refresh-T"),
                                                     std::move(with));
        // Must come before the first refresh, which starts a resolution. In most tests nobody
        // answers the queries, so a short timeout keeps an unanswered one brief.
        made->getMDNSResolver()->setTimeout(std::chrono::milliseconds(300));
        return made;
    }
    // Refreshes and checks that the tracker handed back is the very object the manager now holds
    // as current. Returns null after a failure, so callers assert on the result before using it.
    Music::TrackerPtr refreshed() {
        const auto result = manager->refreshCurrentTracker({});
        // The message is evaluated only if the check fails, so error() is not dereferenced on
        // success. A check of the EXPECT kind does not leave the function, hence the explicit
        // return below.
        EXPECT_FALSE(result.isError()) << Site::errorName(*result.error());
        if (result.isError()) return nullptr;
        EXPECT_EQ(*result.value(), manager->getCurrentTracker());
        return *result.value();
    }
    // Waits for every write posted so far.
    void drain() {
        // Works because jobs run one after another on a single thread: once this marker has run,
        // the writes posted before it are done. The job shares ownership of the promise, so a late
        // run after a timeout is harmless. It needs a manager with a storage; without one the
        // marker is dropped and the wait times out.
        auto done = std::make_shared<std::promise<void>>();
        auto future = done->get_future();
        manager->perfornStorageAction([done] { done->set_value(); });
        ASSERT_EQ(future.wait_for(std::chrono::minutes(1)), std::future_status::ready);
    }

    std::shared_ptr<enginetest::FakeSiteDataStorage> storage = std::make_shared<enginetest::FakeSiteDataStorage>();
    std::shared_ptr<Music::TrackerManager> manager;
};

TEST_F(TrackerManagerOnStandIn, TheFirstMusicCapableTrackerListedIsChosen) {
    struct Case {
        const char* what;
        std::vector<Json::Value> devices;
        std::string wireId;
    };
    const Case cases[] = {
        {"a band, then a watch", {band(), watch("W1", "AABBCCDDEEFF", "192.0.2.10")}, "AABBCCDDEEFF"},
        {"two watches", {watch("W2", "C0FFEE", "192.0.2.20"), watch("W1", "AABBCCDDEEFF", "192.0.2.10")}, "C0FFEE"},
        {"a watch without a model name is passed over",
         {watch("W3", "0A0B", "192.0.2.30", ""), watch("W1", "AABBCCDDEEFF", "192.0.2.10")},
         "AABBCCDDEEFF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setDevices(c.devices);
        // A new storage and manager for each case: no tracker carries over from the previous one,
        // and exactly one save is expected.
        storage = std::make_shared<enginetest::FakeSiteDataStorage>();
        manager = makeManager(storage);
        const auto tracker = refreshed();
        ASSERT_TRUE(tracker);
        const auto info = tracker->getInfo();
        EXPECT_EQ(info.data.wireId, c.wireId);
        EXPECT_EQ(info.data.psk.size(), 32u) << "a music-capable tracker carries its key";
        drain();
        ASSERT_EQ(storage->events().size(), 1u);
        EXPECT_EQ(storage->events()[0], "save " + info.data.wireId + " " + info.data.ipAddress);
        // The event text shows just the wire id and the address; loading the record back compares
        // it with the tracker's full info.
        EXPECT_EQ(Music::SiteDataStorage::Reader(storage).loadTracker(), info);
    }
}

TEST_F(TrackerManagerOnStandIn, ARefreshKeepsOrReplacesTheTrackerByWireId) {
    manager = makeManager(storage);
    const auto first = refreshed();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->getInfo().data.ipAddress, "192.0.2.10");
    // The storage endpoints take the wire id: the first picture is cached on the tracker.
    const auto picture = first->getStorageManager()->loadStorageInfo({});
    ASSERT_FALSE(picture.isError()) << Site::errorName(*picture.error());

    setDevices({band(), watch("W1", "AABBCCDDEEFF", "192.0.2.11")});
    EXPECT_EQ(refreshed(), first) << "the same wire id: updated in place";
    EXPECT_EQ(first->getInfo().data.ipAddress, "192.0.2.11");
    EXPECT_EQ(first->getStorageInfo(), *picture.value()) << "its storage picture stays";

    setDevices({watch("W2", "C0FFEE", "192.0.2.20")});
    const auto second = refreshed();
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->getStorageInfo(), nullptr) << "a new tracker starts with nothing cached";

    // An answer that lists no eligible tracker is an error and also clears the current one. This
    // differs from a request that fails, which leaves the current tracker alone, as the next test
    // shows.
    setDevices({band()});
    const auto none = manager->refreshCurrentTracker({});
    EXPECT_TRUE(none.isError(Error::INVALID_RESPONSE));
    EXPECT_EQ(manager->getCurrentTracker(), nullptr);

    // Four refreshes, four writes: two saves for the first watch with its old and new address, one
    // for its replacement, and the delete from the refresh that found only the band.
    drain();
    EXPECT_EQ(storage->events(), (Events{"save AABBCCDDEEFF 192.0.2.10", "save AABBCCDDEEFF 192.0.2.11",
                                         "save C0FFEE 192.0.2.20", "delete tracker"}));
}

TEST_F(TrackerManagerOnStandIn, AFailedRefreshLeavesTheCurrentTracker) {
    manager = makeManager(storage);
    const auto current = refreshed();
    ASSERT_TRUE(current);
    struct Case {
        const char* kind;
        int status;
        Error error;
    };
    // Covers a server error, a rejected request, an unreadable body and a lost connection. Status
    // 0 marks the kinds that have no HTTP status; the field is then left out of the fault.
    const Case cases[] = {
        {"status", 500, Error::HTTP_STATUS_ERROR},
        {"status", 400, Error::BAD_REQUEST},
        {"garbage", 0, Error::INVALID_RESPONSE},
        {"drop", 0, Error::CONNECTION_ERROR},
    };
    for (const Case& c : cases) {
        Json::Value fault;
        fault["path"] = "/1/user/-/devices.json";
        fault["kind"] = c.kind;
        if (c.status) fault["status"] = c.status;
        standIn->fault(fault);
        const auto result = manager->refreshCurrentTracker({});
        EXPECT_TRUE(result.isError(c.error)) << c.kind << " " << c.status;
        EXPECT_EQ(manager->getCurrentTracker(), current) << c.kind;
    }
    // Draining first makes the count meaningful, since a write still in the queue would go
    // unnoticed. The one event is the save from the refresh that succeeded.
    drain();
    EXPECT_EQ(storage->events().size(), 1u) << "nothing written after the failures";
}

TEST_F(TrackerManagerOnStandIn, WithoutAStorageARefreshStillWorks) {
    manager = makeManager(nullptr);
    const auto tracker = refreshed();
    ASSERT_TRUE(tracker);
    EXPECT_EQ(tracker->getInfo().data.wireId, "AABBCCDDEEFF");
}

TEST_F(TrackerManagerOnStandIn, TheAddressFoundByMulticastDNSWins) {
    // Built from the version and wire id of the watch that SetUp lists, so the responder answers
    // for the name the manager will ask for.
    const std::string name = Music::TrackerManager::mdnsHostName("Vela", "AABBCCDDEEFF");
    const std::string dir = testsupport::makeTempDir("mdns");
    auto responder =
        testsupport::dav::ChildProcess::spawn({testsupport::tool("mdns-responder"), "--name", name, "--address",
                                               "10.20.30.40", "--mode", "both", "--ready-file", dir + "/ready"},
                                              dir + "/responder.out");
    ASSERT_TRUE(responder);
    // Waits up to a minute (2400 times 25 ms) for the responder to report that it is ready, since
    // queries sent earlier would go unanswered.
    for (int i = 0; i < 2400 && testsupport::readFile(dir + "/ready").empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    ASSERT_FALSE(testsupport::readFile(dir + "/ready").empty()) << testsupport::readFile(dir + "/responder.out");

    manager = makeManager(storage);
    // Replaces the 300 ms set by makeManager, giving the responder ample time to answer, and has
    // to precede the refresh that starts the resolution.
    manager->getMDNSResolver()->setTimeout(std::chrono::seconds(5));
    // The first refresh only starts the resolution; a later one finds the address.
    const auto first = refreshed();
    ASSERT_TRUE(first);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (manager->getMDNSResolver()->ipAddress() != "10.20.30.40" && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(manager->getMDNSResolver()->ipAddress(), "10.20.30.40") << testsupport::readFile(dir + "/responder.out");
    EXPECT_EQ(manager->getMDNSResolver()->serviceName(), name);
    EXPECT_EQ(refreshed(), first);
    EXPECT_EQ(first->getInfo().data.ipAddress, "10.20.30.40");
    drain();
    EXPECT_EQ(storage->events().back(), "save AABBCCDDEEFF 10.20.30.40");
    responder->stop();
}

}  // namespace
