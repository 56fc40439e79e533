// The records' stored JSON form and the storage entries.

#include <gtest/gtest.h>

#include "common/ClientCommon/Site/OAuth.h"
#include "common/ClientCommon/Site/OktuService.h"
#include "common/ClientCommon/Site/TrackerInfo.h"
#include "common/ClientCommon/Site/UserInfo.h"

namespace {

using Site::TrackerInfo;

TEST(SiteRecords, SerialisedForms) {
    // Empty tokens are still written as members, unlike TrackerInfo below, which leaves empty
    // members out and becomes null when nothing is set.
    EXPECT_EQ(Site::OAuth().serialize(), "{\"accessToken\":\"\",\"refreshToken\":\"\"}\n");
    EXPECT_EQ(Site::UserInfo("Ann", "X1").serialize(), "{\"name\":\"Ann\",\"userId\":\"X1\"}\n");
    EXPECT_EQ(TrackerInfo().serialize(), "null\n");
    TrackerInfo one;
    one.data.deviceId = "7";
    EXPECT_EQ(one.serialize(), "{\"deviceId\":\"7\"}\n");
    TrackerInfo features;
    features.data.features = {"b", "MUSIC", "a"};
    // The features are held in a std::set, so they come out in byte order whatever the order of
    // insertion: upper case MUSIC stands before a and b.
    EXPECT_EQ(features.serialize(), "{\"features\":[\"MUSIC\",\"a\",\"b\"]}\n");
}

TEST(SiteRecords, RoundTripAndDamagedText) {
    // The quotes here, and the backslash and non-ASCII bytes below, must survive escaping on the
    // way out and back.
    TrackerInfo full(TrackerInfo::Data{"1.0", "d", "w", "1.2.3.4", "net \"x\"", "00ff", {"MUSIC", "X"}});
    TrackerInfo back;
    back.deserialize(full.serialize());
    EXPECT_EQ(back, full);
    Site::OAuth pair("a+&%", "r=\\\"");
    Site::OAuth pairBack;
    pairBack.deserialize(pair.serialize());
    EXPECT_EQ(pairBack, pair);
    Site::UserInfo user("N\xc3\xa9", "u");
    Site::UserInfo userBack;
    userBack.deserialize(user.serialize());
    EXPECT_EQ(userBack, user);

    for (const char* damaged : {"[]", "17", "not json", "", "{\"deviceId\":", "{\"psk\":{\"x\":1}}"}) {
        // Starts from a filled record, so the test also shows that damaged text clears the old
        // values and does not leave them standing.
        TrackerInfo record = full;
        record.deserialize(damaged);
        EXPECT_EQ(record, TrackerInfo()) << damaged;
    }
    TrackerInfo typed;
    // One member of the wrong type does not spoil the rest: the number for psk reads as empty,
    // deviceId is kept, and the empty and non-string features are dropped.
    typed.deserialize("{\"psk\":5,\"deviceId\":\"d\",\"features\":[\"\",3,\"MUSIC\"]}");
    EXPECT_EQ(typed.data.psk, "");
    EXPECT_EQ(typed.data.deviceId, "d");
    EXPECT_EQ(typed.data.features, (std::set<std::string>{"MUSIC"}));
}

TEST(SiteRecords, MusicSupport) {
    struct Case {
        const char* version;
        std::set<std::string> features;
        bool expected;
    };
    // Both conditions are needed: a version that is not empty and the feature MUSIC in exactly
    // this case.
    for (const auto& c :
         std::vector<Case>{{"", {"MUSIC"}, false}, {"1.0", {"music"}, false}, {"1.0", {"MUSIC", "X"}, true}}) {
        TrackerInfo t;
        t.data.version = c.version;
        t.data.features = c.features;
        EXPECT_EQ(t.isMusicSupported(), c.expected) << c.version;
    }
}

TEST(SiteRecords, StorageEntries) {
    Site::OktuService::FullInfo info;
    info.appId = "app";
    // No entry is made while serviceId is unset.
    EXPECT_EQ(Site::OktuService::createPtr(info), nullptr);
    info.serviceId = Site::OktuService::EKCBCHJD_VOJLX_ID;
    info.allocatedBytes = 10;
    info.logoUrl = "logo";
    info.isActivated = true;
    const auto entry = Site::OktuService::createPtr(info);
    ASSERT_NE(entry, nullptr);
    Site::OktuService::BaseInfo other{"other", "", 1, 1};
    // When there is nothing to take over, merge returns the same pointer, so a caller can detect a
    // change by comparing pointers.
    EXPECT_EQ(entry->merge(other), entry);
    EXPECT_EQ(entry->merge(static_cast<const Site::OktuService::BaseInfo&>(info)), entry);
    // Copies the base part only, so whatever FullInfo adds must come from the existing entry when
    // the two are merged.
    Site::OktuService::BaseInfo grown = info;
    grown.allocatedBytes = 20;
    const auto merged = entry->merge(grown);
    ASSERT_NE(merged, entry);
    EXPECT_EQ(merged->info().allocatedBytes, 20u);
    EXPECT_EQ(merged->info().appId, "app");
    EXPECT_EQ(merged->info().logoUrl, "logo");
    EXPECT_TRUE(merged->info().isActivated);
    // The merge built a new entry; the old one keeps its 10 bytes for whoever still holds it.
    EXPECT_EQ(entry->info().allocatedBytes, 10u);
}

}  // namespace
