// The logging front end and KXLoggerThrDaemon against the stand-in service,
// with the default level limit (4, info).

#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/Messages/LogMessage.pb.h"
#include "common/Logging/KXLog.h"
#include "desktop/VelmoraClient/Sources/Logging/KXLoggerThrDaemon.h"
#include "desktop/VelmoraClient/Sources/Logging/KXServiceLogSink.h"
#include "desktop/VelmoraClient/ClientMenubarShared/Preferences/KXPreferences.h"
#include "platform/base/EventLoop.h"
#include "tests/support/standin/StandInService.h"

namespace {

using namespace std::chrono_literals;
namespace VM = VelmoraMessages;

class LoggerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(KXPreferences::sharedPreferences()->logLevel(), 4);
        ASSERT_TRUE(service.start());
        KXLogging::installServiceSink();
    }
    void TearDown() override {
        service.stop();
        // Let the logger see its connection end before the next test.
        platform::EventLoop::main().runUntil([] { return !KXLoggerThrDaemon::sharedLogger()->messenger(); }, 60s);
    }
    // Logs MARKER at info level from another thread, so that it queues behind
    // every record posted before it, and waits until it arrives; answers the
    // texts of every record received so far, opening frames left out.
    std::vector<std::string> textsThrough(const std::string& marker) {
        std::thread([&] { KXLogInfo("%s", marker.c_str()); }).join();
        EXPECT_TRUE(service.waitForRecord([&](const Json::Value& r) { return r["text"].asString() == marker; }));
        std::vector<std::string> texts;
        for (const auto& r : service.received("logger"))
            if (r["message"].asString() == "LogMessage") texts.push_back(r["text"].asString());
        return texts;
    }
    testsupport::StandInService service;
};

TEST_F(LoggerTest, FirstRecordOpensTheSessionAndLevelsAreFilteredAndConverted) {
    KXLogInfo("hello %d %s", 42, "world");
    ASSERT_TRUE(service.waitForReceived("logger", 2));
    auto records = service.received("logger");
    EXPECT_EQ(records[0]["message"].asString(), "ClientMessage");
    EXPECT_EQ(records[0]["messageType"].asInt(), 4);
    EXPECT_EQ(records[1]["text"].asString(), "hello 42 world");
    EXPECT_EQ(records[1]["level"].asInt(), VM::LogMessage_MessageLevel_LINFO);
    EXPECT_TRUE(
        std::regex_match(records[1]["timestamp"].asString(), std::regex(R"([01]\d/[0-3]\d [0-2]\d:[0-5]\d:[0-6]\d)")));

    KXLogAlert("alert");
    KXLogCritical("critical");
    KXLogError("error");
    KXLogWarning("warning");
    KXLogExtended("extended is above the limit");
    KXLogWithLevel(7, "level 7 is above any limit");
    KXLogWithLevel(LogLevelError, "100%s done %d%%");
    KXLoggerThrDaemon::sharedLogger()->critical("through the %s interface", "logger");
    const auto texts = textsThrough("end");
    EXPECT_EQ(texts, (std::vector<std::string>{"hello 42 world", "alert", "critical", "error", "warning",
                                               "100%s done %d%%", "through the logger interface", "end"}));
    std::vector<int> levels;
    for (const auto& r : service.received("logger"))
        if (r.isMember("level")) levels.push_back(r["level"].asInt());
    EXPECT_EQ(levels, (std::vector<int>{0, 3, 5, 2, 1, 2, 5, 0}));
    // One session for all of them.
    EXPECT_EQ(service.command("count logger"), "ok 1");
}

TEST(LoggerLevels, TablesCoverEveryValue) {
    const struct {
        int level;
        VM::LogMessage_MessageLevel wire;
        const char* text;
    } cases[] = {
        {0, VM::LogMessage_MessageLevel_LALERT, "[ALERT]"},  {1, VM::LogMessage_MessageLevel_LCRITICAL, "[CRITICAL]"},
        {2, VM::LogMessage_MessageLevel_LERROR, "[ERROR]"},  {3, VM::LogMessage_MessageLevel_LWARNING, "[WARNING]"},
        {4, VM::LogMessage_MessageLevel_LINFO, "[INFO]"},    {5, VM::LogMessage_MessageLevel_LEXTENDED, "[EXTENDED]"},
        {6, VM::LogMessage_MessageLevel_LINFO, "[UNKNOWN]"}, {-1, VM::LogMessage_MessageLevel_LINFO, "[UNKNOWN]"}};
    for (const auto& c : cases) {
        EXPECT_EQ(KXLoggerThrDaemon::getMessageLevelFromLogLevel(c.level), c.wire) << c.level;
        EXPECT_STREQ(KXLoggerThrDaemon::stringRepresentationForLogLevel(c.level), c.text) << c.level;
    }
}

TEST_F(LoggerTest, RecordsFromOtherThreadsArriveInMainQueueOrder) {
    KXLogInfo("main 1");
    // A record made on another thread waits for the main queue...
    std::thread([] { KXLogInfo("background 1"); }).join();
    // ...so a record the main thread makes meanwhile goes first.
    KXLogInfo("main 2");

    constexpr int kThreads = 4, kEach = 50;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kEach; ++i) KXLogWarning("thread %d record %d", t, i);
            KXLogExtended("thread %d extended", t);  // filtered out on the main thread
        });
    for (auto& thread : threads) thread.join();

    const auto texts = textsThrough("end");
    ASSERT_GE(texts.size(), 3u);
    EXPECT_EQ(texts[0], "main 1");
    EXPECT_EQ(texts[1], "main 2");
    EXPECT_EQ(texts[2], "background 1");
    // Each thread's records arrive complete and in the order made.
    std::vector<int> next(kThreads, 0);
    for (const auto& text : texts) {
        int t, i;
        if (std::sscanf(text.c_str(), "thread %d record %d", &t, &i) != 2) continue;
        ASSERT_TRUE(t >= 0 && t < kThreads);
        EXPECT_EQ(i, next[t]) << text;
        next[t] = i + 1;
    }
    EXPECT_EQ(next, std::vector<int>(kThreads, kEach));
    EXPECT_EQ(texts.size(), 3u + kThreads * kEach + 1);
    EXPECT_EQ(texts.back(), "end");
}

TEST_F(LoggerTest, RecordsWaitingForABusyMainThreadAreBounded) {
    KXLogInfo("open");
    constexpr unsigned kLimit = KXLoggerThrDaemon::kMaxPendingRecords;
    // The main thread runs no loop while another thread floods it.
    std::thread([] {
        for (unsigned i = 0; i < kLimit + 10; ++i) KXLogInfo("flood %u", i);
    }).join();
    platform::EventLoop::main().drain();
    const auto texts = textsThrough("end");
    ASSERT_EQ(texts.size(), 1 + kLimit + 2);
    EXPECT_EQ(texts[1], "flood 0");
    EXPECT_EQ(texts[kLimit], "flood " + std::to_string(kLimit - 1));
    EXPECT_EQ(texts[kLimit + 1], "10 log records of other threads were dropped: the main thread fell behind.");
    EXPECT_EQ(texts.back(), "end");
}

TEST_F(LoggerTest, ClosedSessionIsReopenedByTheNextRecord) {
    KXLogInfo("before");
    ASSERT_TRUE(service.waitForReceived("logger", 2));
    ASSERT_EQ(service.command("close-all"), "ok 1");
    ASSERT_TRUE(
        platform::EventLoop::main().runUntil([] { return !KXLoggerThrDaemon::sharedLogger()->messenger(); }, 60s));
    KXLogInfo("after");
    ASSERT_TRUE(service.waitForReceived("logger", 4));
    const auto records = service.received("logger");
    EXPECT_NE(records[2]["conn"], records[1]["conn"]);
    EXPECT_EQ(records[2]["messageType"].asInt(), 4);
    EXPECT_EQ(records[3]["conn"], records[2]["conn"]);
    EXPECT_EQ(records[3]["text"].asString(), "after");
}

TEST_F(LoggerTest, RecordsWithoutServiceAreDroppedQuietly) {
    service.stop();
    KXLogError("nobody listens");
    std::thread([] { KXLogError("nobody listens either"); }).join();
    platform::EventLoop::main().runFor(20ms);
    EXPECT_FALSE(KXLoggerThrDaemon::sharedLogger()->messenger());
    // The next service gets only what is logged after it started.
    ASSERT_TRUE(service.start());
    const auto texts = textsThrough("back");
    EXPECT_EQ(texts, std::vector<std::string>{"back"});
}

// The service logger is the front end's service sink: what reaches the
// service has been scrubbed, whether logged through KXLog or handed a logger.
TEST_F(LoggerTest, SecretsReachTheServiceScrubbed) {
    KXLogError("sign-in: user=ann password=hunter2");
    KXLoggerThrDaemon::sharedLogger()->warning("Authorization: Bearer %s", "beArer_B");
    const auto texts = textsThrough("scrubbed");
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0], "sign-in: user=ann <!-- password omitted from log -->");
    EXPECT_EQ(texts[1].find("beArer_B"), std::string::npos) << texts[1];
    EXPECT_NE(texts[1].find("omitted from log"), std::string::npos) << texts[1];
}

}  // namespace
