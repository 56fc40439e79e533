/*
 * Checks that tracker and user records saved through a Writer reach the persistent store as their
 * serialized text and load back equal through a Reader. The fixture builds the storage over a
 * store in a temporary directory, so tests can also read or plant raw values beneath it. A
 * separate test needs no store and checks the masked debug text.
 */
#include "desktop/Music/Sources/Login/KXSiteDataStorage.h"

#include <gtest/gtest.h>

#include "desktop/VelmoraClient/ClientMenubarShared/Store/UserPersistentStore.h"
#include "tests/desktop/Music/Sources/Login/LoginFixtures.h"
#include "tests/support/TestEnvironment.h"

namespace {

class KXSiteDataStorageTest : public ::testing::Test {
protected:
    void SetUp() override {
        store_ = std::make_unique<UserPersistentStore>(testsupport::makeTempDir("store") + "/store.xml");
        storage_ = KXSiteDataStorage::createPtr(*store_);
    }
    // Declared before storage_, which is built over *store_, so storage_ is released first on
    // destruction.
    std::unique_ptr<UserPersistentStore> store_;
    std::shared_ptr<KXSiteDataStorage> storage_;
};

TEST_F(KXSiteDataStorageTest, RecordsRoundTripAsTheirOwnJsonUnderTheirKeys) {
    const Site::TrackerInfo tracker = logintest::musicTracker();
    const Site::UserInfo user("Ann", "u-1");
    {
        Music::SiteDataStorage::Writer writer(storage_);
        writer.saveTracker(tracker);
        writer.saveUser(user);
    }
    EXPECT_EQ(store_->readPersistent("music.tracker_info"), tracker.serialize());
    EXPECT_EQ(store_->readPersistent("music.user_info"), user.serialize());
    {
        Music::SiteDataStorage::Reader reader(storage_);
        EXPECT_EQ(reader.loadTracker(), tracker);
        EXPECT_EQ(reader.loadUser(), user);
    }
    // The temporary Writer is gone by the end of this statement, before the next Reader exists.
    Music::SiteDataStorage::Writer(storage_).deleteAll();
    Music::SiteDataStorage::Reader reader(storage_);
    EXPECT_FALSE(reader.loadTracker());
    EXPECT_FALSE(reader.loadUser());
    EXPECT_TRUE(store_->readPersistent("music.tracker_info").empty());
}

TEST_F(KXSiteDataStorageTest, DamagedRecordsLoadEmpty) {
    ASSERT_TRUE(store_->storePersistentValue("music.tracker_info", "{\"wireId\": [1, 2"));
    ASSERT_TRUE(store_->storePersistentValue("music.user_info", "not json"));
    Music::SiteDataStorage::Reader reader(storage_);
    // Unlike a deleted record, a truncated one still loads as a present tracker, with an empty
    // wireId.
    ASSERT_TRUE(reader.loadTracker());
    EXPECT_TRUE(reader.loadTracker()->data.wireId.empty());
    EXPECT_EQ(reader.loadUser(), Site::UserInfo());
}

TEST(KXSiteDataStorageDebugText, MasksTheKeyByItsLength) {
    // Lengths 0 and 4 show nothing of the key, 6 and 8 the last four characters, 9 and 32 the
    // first and last four.
    const std::pair<std::string, std::string> cases[] = {
        {"", "<!-- psk omitted from log -->"},
        {"abcd", "<!-- psk omitted from log -->"},
        {"abcdef", "cdef"},
        {"abcdefgh", "efgh"},
        {"abcdefghi", "abcd....fghi"},
        {"00112233445566778899aabbccddeeff", "0011....eeff"},
    };
    for (const auto& [psk, masked] : cases)
        EXPECT_EQ(KXSiteDataStorage::trackerDebugText(logintest::musicTracker(psk)),
                  "version=2, deviceId=W1, wireId=AABBCCDDEEFF, ip=192.0.2.7, ssid=home, psk=" + masked)
            << psk;
}

}  // namespace
