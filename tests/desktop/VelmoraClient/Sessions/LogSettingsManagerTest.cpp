#include "desktop/VelmoraClient/Sources/Sessions/KXLogSettingsManager.h"

#include <gtest/gtest.h>

#include "common/Messages/LogSettingsMessage.pb.h"
#include "platform/base/EventLoop.h"
#include "tests/support/standin/StandInService.h"

using VelmoraMessages::LogSettingsMessage;

namespace {

// Declared before the manager in each test, so it is destroyed after it and outlives its use as
// the delegate.
class Recorder : public KXLogSettingsManagerDelegate {
public:
    int received = 0;
    int finished = 0;
    void receivedLogSettings(KXLogSettingsManager&) override { ++received; }
    void logSettingsManagerDidFinish(KXLogSettingsManager&) override { ++finished; }
};

bool runUntil(const std::function<bool()>& done) {
    return platform::EventLoop::current().runUntil(done, std::chrono::seconds(5));
}

// With nullopt the field stays unset, which the receiver can tell from an explicit false. The
// bytes go out as hex because service commands are text.
std::string frameHex(LogSettingsMessage::MessageType type, std::optional<bool> logging) {
    LogSettingsMessage message;
    message.set_type(type);
    if (logging) message.set_loggingenabled(*logging);
    return testsupport::StandInService::hex(message.SerializeAsString());
}

// The frames of the first log-settings connection the service saw.
std::vector<Json::Value> framesOfFirstSession(testsupport::StandInService& service) {
    std::vector<Json::Value> out;
    // An empty list is fine here: all[0] is read only inside the loop.
    const auto all = service.received("log-settings");
    for (const auto& frame : all)
        if (frame["conn"] == all[0]["conn"]) out.push_back(frame);
    return out;
}

}  // namespace

TEST(LogSettingsManagerTest, NoSessionWithoutTheService) {
    Recorder recorder;
    EXPECT_EQ(KXLogSettingsManager::create(&recorder), nullptr);
}

// Opening order, answers with and without the switch, ignored frames, one
// setting per request, and the end of the connection.
TEST(LogSettingsManagerTest, SessionWithTheService) {
    testsupport::StandInService service;
    ASSERT_TRUE(service.start());
    // Set before the manager exists, so that the answer to its opening request is a definite
    // false.
    service.command("logging-enabled 0");
    Recorder recorder;
    auto manager = KXLogSettingsManager::create(&recorder);
    ASSERT_NE(manager, nullptr);
    // The loop has not run since creation, so no answer can have been handled yet.
    EXPECT_EQ(manager->logEnabled(), std::nullopt);
    ASSERT_TRUE(runUntil([&] { return recorder.received == 1; }));
    EXPECT_EQ(manager->logEnabled(), false);

    manager->setLogEnabled(true);
    EXPECT_EQ(manager->logEnabled(), false) << "only an answer changes it";
    manager->sendLocaleToDaemon("");  // nothing sent
    manager->sendLocaleToDaemon("fr_FR");
    manager->sendSleepDisabledToDaemon(true);
    manager->retrieveLogSettings();
    ASSERT_TRUE(runUntil([&] { return recorder.received == 2; }));
    EXPECT_EQ(manager->logEnabled(), true);

    const auto frames = framesOfFirstSession(service);
    // The six are the client message, the opening GET, three SETs and the GET from
    // retrieveLogSettings. A frame for the empty locale would make seven.
    ASSERT_EQ(frames.size(), 6u);
    EXPECT_EQ(frames[0]["message"].asString(), "ClientMessage");
    EXPECT_EQ(frames[0]["messageType"].asInt(), 1);
    EXPECT_EQ(frames[1]["type"].asInt(), LogSettingsMessage::GET_REQUEST);
    for (int i : {2, 3, 4}) {
        EXPECT_EQ(frames[i]["type"].asInt(), LogSettingsMessage::SET_REQUEST);
        // Each isMember counts as 0 or 1, so a sum of 1 means exactly one field is present.
        EXPECT_EQ(frames[i].isMember("loggingEnabled") + frames[i].isMember("locale") +
                      frames[i].isMember("sleepDisabled"),
                  1)
            << "one setting per request";
    }
    EXPECT_EQ(frames[2]["loggingEnabled"].asBool(), true);
    EXPECT_EQ(frames[3]["locale"].asString(), "fr_FR");
    EXPECT_EQ(frames[4]["sleepDisabled"].asBool(), true);

    // An answer without the switch empties it; requests and junk from the
    // service are ignored without telling the delegate.
    service.command("send log-settings " + frameHex(LogSettingsMessage::SET_REQUEST, true));
    service.command("send-malformed log-settings");
    // Sent after the two frames to be ignored, so a count of 3 with an empty switch shows that
    // neither of them was counted.
    service.command("send log-settings " + frameHex(LogSettingsMessage::GET_RESPONSE, std::nullopt));
    ASSERT_TRUE(runUntil([&] { return recorder.received == 3; }));
    EXPECT_EQ(manager->logEnabled(), std::nullopt);
    // Gives a surplus callback time to turn up before the count is checked again.
    platform::EventLoop::current().runFor(std::chrono::milliseconds(50));
    EXPECT_EQ(recorder.received, 3);

    service.command("close-all");
    ASSERT_TRUE(runUntil([&] { return recorder.finished == 1; }));
    EXPECT_EQ(recorder.received, 3);
}
