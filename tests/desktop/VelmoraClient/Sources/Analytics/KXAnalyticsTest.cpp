#include "desktop/VelmoraClient/Sources/Analytics/KXAnalytics.h"

#include <cmath>
#include <fstream>
#include <limits>
#include <regex>
#include <thread>

#include <gtest/gtest.h>
#include <json/reader.h>

#include "desktop/VelmoraClient/Sources/Logging/KXServiceLogSink.h"
#include "platform/base/EventLoop.h"
#include "platform/defaults/ProductVersion.h"
#include "tests/support/SessionLog.h"
#include "tests/support/standin/StandInService.h"

using testsupport::StandInService;
using OptString = std::optional<std::string>;

namespace {

// A parse error is recorded as a failure but does not stop the test, so the caller may get an
// incomplete value. The builder hands over ownership of the reader, hence the unique_ptr.
Json::Value parsed(const std::string& text) {
    Json::Value value;
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &value, &errors)) << text;
    return value;
}

class AnalyticsTest : public ::testing::Test {
protected:
    void SetUp() override {
        KXLogging::installServiceSink();
        // The fractions show the conversion: 1920.7 and 1080.2 are expected as 1920 and 1080, cut
        // rather than rounded up, while the scale stays a double.
        KXAnalytics::setScreenProvider([] { return KXAnalyticsSystemFacts::Screen{1920.7, 1080.2, 2.0}; });
    }
    void TearDown() override { KXAnalytics::setScreenProvider(nullptr); }
};

}  // namespace

TEST(AnalyticsNamesTest, EventNames) {
    struct Case {
        OptString feature, view, element;
        const char* action;
        const char* name;
    };
    // The element counts only when there is a view. With a feature but no view, the view's place
    // stays empty, which leaves two spaces in "Music:  - Viewed"; with neither, the name is the
    // action alone.
    const Case cases[] = {
        {"Music", "Login Screen", std::nullopt, "Viewed", "Music: Login Screen - Viewed"},
        {"Music", "Login Screen", "Back", "Viewed", "Music: Login Screen - Back - Viewed"},
        {std::nullopt, "Playlist List View", std::nullopt, "Tapped", "Playlist List View - Tapped"},
        {std::nullopt, std::nullopt, std::nullopt, "Shown", "Shown"},
        {"Music", std::nullopt, "Back", "Viewed", "Music:  - Viewed"},
        {std::nullopt, std::nullopt, "Back", "Tapped", "Tapped"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KXAnalytics::eventName(c.feature, c.view, c.element, c.action), c.name) << c.name;
}

TEST(AnalyticsNamesTest, VersionParts) {
    // The part after the third dot is the build. "7" has no such part, so it is the short version
    // as a whole and its build is empty.
    EXPECT_EQ(KXAnalytics::shortVersionOf("4.1.2.345"), "4.1.2");
    EXPECT_EQ(KXAnalytics::buildVersionOf("4.1.2.345"), "345");
    EXPECT_EQ(KXAnalytics::shortVersionOf("7"), "7");
    EXPECT_EQ(KXAnalytics::buildVersionOf("7"), "");
    EXPECT_EQ(KXAnalytics::fullAppVersion(), platform::productVersion());
}

TEST_F(AnalyticsTest, SuperProperties) {
    KXAnalytics analytics;
    // A reference into the object, not a copy, so it must not be used after analytics is gone.
    const Json::Value& p = analytics.superProperties();
    // The keys checked below add up to this: two fixed values, nine texts, the build, the time
    // zone offset and three screen values. A new property changes this number and also the 23
    // expected in an event.
    EXPECT_EQ(p.size(), 16u);
    EXPECT_EQ(p["environment"].asString(), "prod");
    EXPECT_EQ(p["source_api_client_id"].asInt(), 6);
    for (const char* key : {"hardware_manufacturer", "device", "device_model", "device_id", "version", "os_name",
                            "os_version", "locale", "Timezone"}) {
        ASSERT_TRUE(p[key].isString()) << key;
        EXPECT_FALSE(p[key].asString().empty()) << key;
        EXPECT_LE(p[key].asString().size(), KXAnalyticsSystemFacts::kMaxFactBytes) << key;
    }
    // The machine id itself never travels, only its keyed hash.
    std::string machineId;
    // Where the file is missing the string stays empty and the comparison is skipped.
    std::ifstream("/etc/machine-id") >> machineId;
    if (!machineId.empty()) {
        EXPECT_NE(p["device_id"].asString(), machineId);
    }
    EXPECT_TRUE(p["build"].isString());
    EXPECT_EQ(p["version"].asString() + (p["build"].asString().empty() ? "" : "." + p["build"].asString()),
              platform::productVersion());
    EXPECT_TRUE(p["TimezoneOffset"].isIntegral());
    EXPECT_EQ(p["screen_width"].asInt(), 1920);
    EXPECT_EQ(p["screen_height"].asInt(), 1080);
    EXPECT_DOUBLE_EQ(p["screen_scale"].asDouble(), 2.0);
    EXPECT_TRUE(KXAnalyticsSender::isValidJSONObject(p));

    // A provider answering nonsense gives the substitutes.
    KXAnalytics::setScreenProvider([] {
        return KXAnalyticsSystemFacts::Screen{std::nan(""), -5, std::numeric_limits<double>::infinity()};
    });
    // Built after the provider was changed, so it sees the bad values: NaN and -5 become 0, and
    // the infinite scale becomes 1.0. All three results are finite, which JSON requires.
    KXAnalytics odd;
    EXPECT_EQ(odd.superProperties()["screen_width"].asInt(), 0);
    EXPECT_EQ(odd.superProperties()["screen_height"].asInt(), 0);
    EXPECT_DOUBLE_EQ(odd.superProperties()["screen_scale"].asDouble(), 1.0);
    // The session id is made once and kept for the object's life: a copy
    // taken now still matches after more events.
    const std::string session = analytics.sessionId();
    // The usual UUID form: hex groups of 8, 4, 4, 4 and 12 digits, in either case.
    EXPECT_TRUE(std::regex_match(session, std::regex("[0-9A-Fa-f]{8}(-[0-9A-Fa-f]{4}){3}-[0-9A-Fa-f]{12}"))) << session;
    analytics.trackWithFeature("Music", "Login Screen", std::nullopt, "Viewed", std::nullopt, std::nullopt, true);
    EXPECT_EQ(analytics.sessionId(), session);
    EXPECT_NE(odd.sessionId(), session);
}

// Service absent: dropped. Then the first event opens the session; events
// reach the service from the send thread in order; invalid properties are
// refused; after the service closes, the next event opens a new session.
TEST_F(AnalyticsTest, EventsReachTheService) {
    KXAnalytics analytics;
    analytics.trackWithFeature("Music", "Login Screen", std::nullopt, "Viewed", std::nullopt, std::nullopt, true);

    StandInService service;
    ASSERT_TRUE(service.start());
    Json::Value custom(Json::objectValue);
    custom["playlists"] = 3;
    custom["name"] = "Läufe";
    Json::Value invalid(Json::objectValue);
    // JSON has no NaN, so this one value makes the whole event unsendable.
    invalid["ratio"] = std::nan("");

    analytics.trackWithFeature(kKXAnalyticsFeature_Music, kKXAnalyticsView_PlaylistListView, std::nullopt,
                               kKXAnalyticsAction_Viewed, std::nullopt, std::nullopt);
    analytics.trackWithFeature(std::nullopt, std::nullopt, std::nullopt, kKXAnalyticsAction_Shown, invalid, "u1");
    // Tracks from a second thread. It captures locals by reference, so it is joined before they
    // can go out of scope, and the join also ensures that this event has been handed over before
    // the wait begins.
    std::thread other([&] {
        analytics.trackWithFeature(kKXAnalyticsFeature_Music, kKXAnalyticsView_SettingsMenu, "Sync",
                                   kKXAnalyticsAction_Tapped, custom, "user-7", true);
    });
    other.join();
    // Three frames: the client message that opens the session and the two valid events.
    ASSERT_TRUE(service.waitForReceived("analytics", 3));

    auto frames = service.received("analytics");
    ASSERT_EQ(frames.size(), 3u);
    for (const auto& f : frames) EXPECT_EQ(f["conn"], frames[0]["conn"]);
    EXPECT_EQ(frames[0]["message"].asString(), "ClientMessage");
    EXPECT_EQ(frames[0]["messageType"].asInt(), 5);

    EXPECT_EQ(frames[1]["name"].asString(), "Music: Playlist List View - Viewed");
    EXPECT_EQ(frames[1]["appId"].asString(), "com.korvex.VelmoraClient");
    // Absent custom properties leave the field out altogether instead of sending an empty object.
    EXPECT_FALSE(frames[1].isMember("customPropertiesJson"));
    const Json::Value first = parsed(frames[1]["propertiesJson"].asString());
    // The 16 super properties plus session_id, feature, view, element, action, user_id and
    // network_state.
    EXPECT_EQ(first.size(), 23u);
    EXPECT_EQ(first["session_id"].asString(), analytics.sessionId());
    EXPECT_EQ(first["feature"].asString(), "Music");
    EXPECT_EQ(first["view"].asString(), "Playlist List View");
    // A missing element or user is sent as empty text, whereas network_state is sent as null.
    EXPECT_EQ(first["element"].asString(), "");
    EXPECT_EQ(first["user_id"].asString(), "");
    EXPECT_TRUE(first["network_state"].isNull());
    // Needed beside the null check, because reading a missing key of a const value also yields
    // null.
    EXPECT_TRUE(first.isMember("network_state"));
    EXPECT_EQ(first["device_id"], analytics.superProperties()["device_id"]);

    EXPECT_EQ(frames[2]["name"].asString(), "Music: Settings Menu - Sync - Tapped")
        << "the event with invalid properties was never sent";
    const auto refused = sessionlog::waitFor(
        service, "[KXAnalyticsSender] Invalid JSON Object properties tracking analytic event: Shown");
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0]["level"].asInt(), sessionlog::kWarning);
    const Json::Value second = parsed(frames[2]["propertiesJson"].asString());
    EXPECT_EQ(second["session_id"].asString(), analytics.sessionId());
    EXPECT_EQ(second["user_id"].asString(), "user-7");
    EXPECT_EQ(second["action"].asString(), "Tapped");
    // Compared as parsed values, so key order and spacing in the sent text do not matter.
    EXPECT_EQ(parsed(frames[2]["customPropertiesJson"].asString()), custom);

    // The service closes the session; the next event opens a new one.
    ASSERT_EQ(service.command("close-all").rfind("ok", 0), 0u);
    ASSERT_TRUE(service.waitForRecord([](const Json::Value& r) { return r["event"].asString() == "closed"; }));
    // The close reaches the send thread in its own time; an event sent into
    // the closing connection may be lost, so send until one arrives anew.
    ASSERT_TRUE(platform::EventLoop::current().runUntil(
        [&] {
            // The condition is evaluated repeatedly, so each pass tracks one more event and
            // fetches the frames again.
            analytics.trackWithFeature(std::nullopt, std::nullopt, std::nullopt, "Again", std::nullopt, std::nullopt,
                                       true);
            frames = service.received("analytics");
            // Five is the three frames of the first session plus the new session's opening message
            // and one event. The last frame must also belong to another connection, as late events
            // on the old one could raise the count too.
            return frames.size() >= 5 && frames.back()["conn"] != frames[0]["conn"];
        },
        std::chrono::seconds(10)));
    std::vector<Json::Value> reopened;
    for (const auto& f : frames)
        if (f["conn"] != frames[0]["conn"]) reopened.push_back(f);
    ASSERT_GE(reopened.size(), 2u);
    EXPECT_EQ(reopened[0]["message"].asString(), "ClientMessage");
    EXPECT_EQ(reopened[0]["messageType"].asInt(), 5);
    EXPECT_EQ(reopened[1]["name"].asString(), "Again");
}

// The end of the program: events tracked before the stop go out first, the
// thread ends, and later events are dropped without anyone hanging.
TEST_F(AnalyticsTest, StoppingTheSenderDeliversWhatCameBeforeAndDropsTheRest) {
    StandInService service;
    ASSERT_TRUE(service.start());
    KXAnalytics analytics;
    for (int i = 0; i < 20; ++i)
        analytics.trackWithFeature(std::nullopt, std::nullopt, std::nullopt, "Before " + std::to_string(i),
                                   std::nullopt, std::nullopt);
    // Nothing waits for the 20 events first, so some may still be queued when the stop is asked
    // for.
    analytics.sender().stop();
    analytics.sender().stop();  // once is enough; a second call does nothing
    analytics.trackWithFeature(std::nullopt, std::nullopt, std::nullopt, "After", std::nullopt, std::nullopt, true);
    analytics.trackWithFeature(std::nullopt, std::nullopt, std::nullopt, "After", std::nullopt, std::nullopt);

    // The opening message and the 20 events.
    ASSERT_TRUE(service.waitForReceived("analytics", 21));
    // Once the session is recorded as closed no further frame can join it, so the count below is
    // final and shows that neither "After" event was sent in it.
    ASSERT_TRUE(service.waitForRecord(
        [](const Json::Value& r) { return r["session"] == "analytics" && r["event"] == "closed"; }));
    const auto frames = service.received("analytics");
    ASSERT_EQ(frames.size(), 21u);
    // Index 0 is the opening message, hence i + 1. Comparing by position checks the order as well
    // as the arrival.
    for (int i = 0; i < 20; ++i) EXPECT_EQ(frames[i + 1]["name"].asString(), "Before " + std::to_string(i));
}
