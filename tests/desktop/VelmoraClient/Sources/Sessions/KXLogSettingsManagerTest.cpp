#include "desktop/VelmoraClient/Sources/Sessions/KXLogSettingsManager.h"

#include <gtest/gtest.h>

#include "common/Messages/LogSettingsMessage.pb.h"
#include "platform/base/EventLoop.h"
#include "tests/support/SessionLog.h"
#include "tests/support/standin/StandInService.h"

using testsupport::StandInService;
using VelmoraMessages::LogSettingsMessage;

namespace {

class Recorder : public KXLogSettingsManagerDelegate {
public:
    int received = 0;
    int finished = 0;
    void receivedLogSettings(KXLogSettingsManager&) override { ++received; }
    void logSettingsManagerDidFinish(KXLogSettingsManager&) override { ++finished; }
};

// Counts the reports; drops the manager when it finishes, as the preferences
// object does.
class Preferences : public KXLogSettingsManagerDelegate {
public:
    std::shared_ptr<KXLogSettingsManager> manager;
    int received = 0;
    int finished = 0;
    void receivedLogSettings(KXLogSettingsManager&) override { ++received; }
    void logSettingsManagerDidFinish(KXLogSettingsManager&) override {
        ++finished;
        manager.reset();
    }
};

bool runUntil(const std::function<bool()>& done) {
    return platform::EventLoop::current().runUntil(done, std::chrono::seconds(60));
}

std::string frameHex(int type, std::optional<bool> logging) {
    LogSettingsMessage message;
    message.set_type(static_cast<LogSettingsMessage::MessageType>(type));
    if (logging) message.set_loggingenabled(*logging);
    return StandInService::hex(message.SerializeAsString());
}

// The frames of the first log-settings connection the service saw.
std::vector<Json::Value> framesOfFirstSession(testsupport::StandInService& service) {
    std::vector<Json::Value> out;
    const auto all = service.received("log-settings");
    for (const auto& frame : all)
        if (frame["conn"] == all[0]["conn"]) out.push_back(frame);
    return out;
}

// The number of connections a control command reached ("ok N").
std::size_t reached(const std::string& answer) {
    return answer.rfind("ok ", 0) == 0 ? std::stoul(answer.substr(3)) : 0;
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
    service.command("logging-enabled 0");
    Recorder recorder;
    auto manager = KXLogSettingsManager::create(&recorder);
    ASSERT_NE(manager, nullptr);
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
    ASSERT_EQ(frames.size(), 6u);
    EXPECT_EQ(frames[0]["message"].asString(), "ClientMessage");
    EXPECT_EQ(frames[0]["messageType"].asInt(), 1);
    EXPECT_EQ(frames[1]["type"].asInt(), LogSettingsMessage::GET_REQUEST);
    for (int i : {2, 3, 4}) {
        EXPECT_EQ(frames[i]["type"].asInt(), LogSettingsMessage::SET_REQUEST);
        EXPECT_EQ(
            frames[i].isMember("loggingEnabled") + frames[i].isMember("locale") + frames[i].isMember("sleepDisabled"),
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
    service.command("send log-settings " + frameHex(LogSettingsMessage::GET_RESPONSE, std::nullopt));
    ASSERT_TRUE(runUntil([&] { return recorder.received == 3; }));
    EXPECT_EQ(manager->logEnabled(), std::nullopt);
    platform::EventLoop::current().runFor(std::chrono::milliseconds(50));
    EXPECT_EQ(recorder.received, 3);

    service.command("close-all");
    ASSERT_TRUE(runUntil([&] { return recorder.finished == 1; }));
    EXPECT_EQ(recorder.received, 3);
}

// What the session ignores is logged with the method's name and the delegate
// hears nothing of it; the session goes on, and its end is logged and
// reported once. (The preferences object keeps a session of its own with the
// same service, so each frame the service sends may be logged by both.)
TEST(LogSettingsSessionTest, LogsWhatItIgnoresAndItsEnd) {
    sessionlog::forgetEarlierService();
    StandInService service;
    ASSERT_TRUE(service.start());
    service.command("logging-enabled 1");
    Preferences prefs;
    prefs.manager = KXLogSettingsManager::create(&prefs);
    ASSERT_NE(prefs.manager, nullptr);
    ASSERT_TRUE(runUntil([&] { return prefs.received == 1; }));
    EXPECT_EQ(prefs.manager->logEnabled(), true);
    const auto has = sessionlog::waitFor(service, ": Message has log settings: logEnabled=1");
    ASSERT_GE(has.size(), 1u);
    EXPECT_EQ(has[0]["level"].asInt(), sessionlog::kInfo);
    EXPECT_NE(has[0]["text"].asString().find("KXLogSettingsManager::messengerReceivedData"), std::string::npos);

    // A request and a second request kind from the service, then junk, then
    // a frame missing its required type.
    const std::size_t sessions =
        reached(service.command("send log-settings " + frameHex(LogSettingsMessage::GET_REQUEST, false)));
    ASSERT_GE(sessions, 1u);
    EXPECT_EQ(reached(service.command("send log-settings " + frameHex(LogSettingsMessage::SET_REQUEST, false))),
              sessions);
    EXPECT_EQ(reached(service.command("send-malformed log-settings")), sessions);
    EXPECT_EQ(reached(service.command("send log-settings 1000")), sessions);
    const auto getRequests = sessionlog::waitFor(service, "type=1. Expected type=2 Ignoring.", sessions);
    const auto setRequests = sessionlog::waitFor(service, "type=3. Expected type=2 Ignoring.", sessions);
    ASSERT_EQ(getRequests.size(), sessions);
    ASSERT_EQ(setRequests.size(), sessions);
    for (const auto& line : {getRequests[0], setRequests[0]}) {
        EXPECT_EQ(line["level"].asInt(), sessionlog::kWarning);
        EXPECT_NE(line["text"].asString().find(": Received unexpected type of message: type="), std::string::npos);
    }
    const auto unparsed =
        sessionlog::waitFor(service, ": Error while parsing message from daemon, ignoring it.", 2 * sessions);
    ASSERT_EQ(unparsed.size(), 2 * sessions);
    for (const auto& line : unparsed) EXPECT_EQ(line["level"].asInt(), sessionlog::kError);
    EXPECT_EQ(prefs.received, 1);
    EXPECT_EQ(prefs.manager->logEnabled(), true);

    // The session goes on: an answer with the switch off arrives.
    service.command("logging-enabled 0");
    prefs.manager->retrieveLogSettings();
    ASSERT_TRUE(runUntil([&] { return prefs.received == 2; }));
    EXPECT_EQ(prefs.manager->logEnabled(), false);
    EXPECT_GE(sessionlog::waitFor(service, ": Message has log settings: logEnabled=0").size(), 1u);

    // A send the connection reports as failed is logged; the session stays.
    prefs.manager->messengerFailedToSend(*prefs.manager->messenger());
    const auto failed = sessionlog::waitFor(service, ": Failed to send message to daemon.");
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0]["level"].asInt(), sessionlog::kError);
    EXPECT_EQ(prefs.finished, 0);
    ASSERT_NE(prefs.manager, nullptr);
    EXPECT_TRUE(prefs.manager->messenger()->isAlive());

    // Only the log-settings connections end; the log's carries the lines.
    const std::size_t closing = reached(service.command("close log-settings"));
    ASSERT_GE(closing, 1u);
    ASSERT_TRUE(runUntil([&] { return prefs.finished > 0; }));
    const auto closed = sessionlog::waitFor(service, ": Connection to deamon was closed.", closing);
    ASSERT_EQ(closed.size(), closing);
    EXPECT_EQ(closed[0]["level"].asInt(), sessionlog::kWarning);
    platform::EventLoop::current().drain();
    EXPECT_EQ(prefs.finished, 1);
    EXPECT_EQ(prefs.received, 2);
}
