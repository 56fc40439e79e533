// A tracker keeps its identity (the wire id) and its storage manager; the
// site data storage's reader and writer, with a storage and without one.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "common/ClientCommon/Music/Engine/SiteDataStorage.h"
#include "common/ClientCommon/Music/Engine/Tracker.h"
#include "tests/common/ClientCommon/Music/Engine/FakeSiteDataStorage.h"

namespace {

// The device id is the wire id with "D-" in front, so record("A1") has device id "D-A1". The two
// ids never match, and a test that expects "A1" can't pass by reading the wrong field. The address
// and key have defaults, so a case names only what it changes.
Site::TrackerInfo record(const std::string& wireId, const std::string& ip = "10.0.0.1",
                         const std::string& psk = "00ff") {
    Site::TrackerInfo info;
    info.data.version = "Vela";
    info.data.deviceId = "D-" + wireId;
    info.data.wireId = wireId;
    info.data.ipAddress = ip;
    info.data.psk = psk;
    info.data.features = {"MUSIC"};
    return info;
}

TEST(Tracker, IsMadeOnlyWithAWireId) {
    // This record still has a version, device id "D-", address and key. The empty wire id is what
    // it lacks compared with the record("A1") accepted below, so the null result comes down to
    // that field.
    EXPECT_EQ(Music::Tracker::createPtr(record(""), nullptr), nullptr);
    const auto tracker = Music::Tracker::createPtr(record("A1"), nullptr);
    ASSERT_TRUE(tracker);
    EXPECT_EQ(tracker->getInfo(), record("A1"));
    ASSERT_TRUE(tracker->getStorageManager());
    // The storage manager is keyed by the wire id: the expected text is "A1", not the record's
    // device id "D-A1".
    EXPECT_EQ(tracker->getStorageManager()->getDeviceId(), "A1");
    EXPECT_EQ(tracker->getStorageInfo(), nullptr);
}

TEST(Tracker, TakesRecordsOfItsOwnWireIdOnly) {
    const auto tracker = Music::Tracker::createPtr(record("A1"), nullptr);
    // Taken before the first setInfo and compared after each row, so the test notices if a change
    // of record replaces the manager object.
    const auto manager = tracker->getStorageManager();
    struct Case {
        const char* what;
        Site::TrackerInfo offered;
        bool same;
        Site::TrackerInfo after;
    };
    const Case cases[] = {
        {"new address and key", record("A1", "10.0.0.9", "abcd"), true, record("A1", "10.0.0.9", "abcd")},
        {"another tracker", record("B2", "10.9.9.9", "ffff"), false, record("A1", "10.0.0.9", "abcd")},
        {"no wire id", record("", "10.8.8.8"), false, record("A1", "10.0.0.9", "abcd")},
        {"wire id in another letter case", record("a1", "10.7.7.7"), false, record("A1", "10.0.0.9", "abcd")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tracker->isSame(c.offered), c.same) << c.what;
        tracker->setInfo(c.offered);
        EXPECT_EQ(tracker->getInfo(), c.after) << c.what;
        EXPECT_EQ(tracker->getStorageManager(), manager) << c.what;
    }
}

TEST(SiteDataStorage, WithoutAStorageNothingIsReadOrWritten) {
    // A null storage is a valid argument: the loads answer empty, and the writer's calls below
    // must simply return.
    const Music::SiteDataStorage::Reader reader(nullptr);
    EXPECT_FALSE(reader.loadTracker());
    EXPECT_FALSE(reader.loadUser());
    Music::SiteDataStorage::Writer writer(nullptr);
    writer.saveTracker(record("A1"));
    writer.saveUser(Site::UserInfo("Ann", "U1"));
    writer.deleteTracker();
    writer.deleteUser();
    writer.deleteAll();
    // A second writer without a storage takes no lock either.
    Music::SiteDataStorage::Writer another(nullptr);
}

TEST(SiteDataStorage, ReadsAndWritesGoThroughTheCompanions) {
    const auto storage = std::make_shared<enginetest::FakeSiteDataStorage>();
    {
        // The block ends the writer's life before the reader opens. Writers and readers of one
        // storage exclude each other, so holding both on this one thread could block the test.
        Music::SiteDataStorage::Writer writer(storage);
        writer.saveTracker(record("A1"));
        writer.saveUser(Site::UserInfo("Ann", "U1"));
    }
    {
        const Music::SiteDataStorage::Reader reader(storage);
        EXPECT_EQ(reader.loadTracker(), record("A1"));
        EXPECT_EQ(reader.loadUser(), Site::UserInfo("Ann", "U1"));
    }
    // The temporary writer lives until the end of this statement, so its hold on the storage is
    // gone before the last reader opens.
    Music::SiteDataStorage::Writer(storage).deleteAll();
    // The list holds the writes in the order they were made; the loads in between add nothing.
    // deleteAll appears as two events, the tracker's first and then the user's.
    EXPECT_EQ(storage->events(),
              (std::vector<std::string>{"save A1 10.0.0.1", "save user U1", "delete tracker", "delete user"}));
    const Music::SiteDataStorage::Reader reader(storage);
    EXPECT_FALSE(reader.loadTracker());
    EXPECT_FALSE(reader.loadUser());
}

TEST(SiteDataStorage, ReadersShareAWriterExcludes) {
    const auto storage = std::make_shared<enginetest::FakeSiteDataStorage>();
    // Held by pointer so that reset() can close this reader in the middle of the test, while the
    // writer's thread is waiting.
    auto first = std::make_unique<Music::SiteDataStorage::Reader>(storage);
    // A second reader on another thread gets in while the first is open.
    auto second = std::async(std::launch::async, [&] { return Music::SiteDataStorage::Reader(storage).loadTracker(); });
    // The 30 seconds are only an upper limit: wait_for returns as soon as the second reader has
    // finished.
    EXPECT_EQ(second.wait_for(std::chrono::seconds(30)), std::future_status::ready);

    // Set after the statement that holds the temporary writer, so true means the record was saved
    // and the writer closed. It is declared before the future, whose destructor waits for the
    // thread, so the flag outlives its use there.
    std::atomic<bool> written{false};
    auto writer = std::async(std::launch::async, [&] {
        Music::SiteDataStorage::Writer(storage).saveTracker(record("W"));
        written = true;
    });
    // Gives the other thread time to reach the storage's lock. The check after it fails only if
    // the save got through while the first reader was still open.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(written) << "a writer waits for the open reader";
    // Must come before writer.get(): the writer can't finish until this reader closes, so the
    // other order would wait forever.
    first.reset();
    writer.get();
    EXPECT_TRUE(written);

    // The stub lock of readers without a storage is shared too.
    const Music::SiteDataStorage::Reader stubA(nullptr);
    // stubA stays open on this thread meanwhile, so the load can finish only if readers with a
    // null storage don't exclude each other.
    auto stubB = std::async(std::launch::async, [] { return Music::SiteDataStorage::Reader(nullptr).loadUser(); });
    EXPECT_EQ(stubB.wait_for(std::chrono::seconds(30)), std::future_status::ready);
}

}  // namespace
