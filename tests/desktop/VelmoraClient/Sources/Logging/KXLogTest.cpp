// The logger with a configured limit below the default: the configuration
// file says 2 (error) before the program's first record.

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/ServiceCommon/ConfigurationFile.h"
#include "common/Logging/KXLog.h"
#include "desktop/VelmoraClient/ClientMenubarShared/Preferences/KXPreferences.h"
#include "desktop/VelmoraClient/Sources/Logging/KXServiceLogSink.h"
#include "platform/base/Paths.h"
#include "platform/base/EventLoop.h"
#include "tests/support/standin/StandInService.h"

namespace {

TEST(LoggerLevel, ConfiguredLimitFiltersEveryRecordWithASignedComparison) {
    // Written before anything logs or asks for the preferences, so both start from 2.
    ASSERT_TRUE(VelmoraServiceCommon::ConfigurationFile(platform::Paths::configFilePath()).setString("logLevel", "2"));
    ASSERT_EQ(KXPreferences::sharedPreferences()->logLevel(), 2);
    testsupport::StandInService service;
    ASSERT_TRUE(service.start());
    KXLogging::installServiceSink();

    KXLogExtended("extended");
    KXLogInfo("info");
    KXLogWarning("warning");
    KXLogError("error");
    KXLogCritical("critical");
    KXLogAlert("alert");
    KXLogWithLevel(7, "seven");
    // An unsigned comparison would turn -1 into a huge number and drop this record along with 7.
    KXLogWithLevel(-1, "minus one");  // below every limit: passes, sent as LINFO
    // The limit holds for records from other threads as well. The join makes "end" the last record
    // issued, so its arrival closes the list.
    std::thread([] {
        KXLogWarning("background warning");
        KXLogError("end");
    }).join();
    ASSERT_TRUE(service.waitForRecord([](const Json::Value& r) { return r["text"].asString() == "end"; }));
    std::vector<std::string> texts;
    std::vector<int> levels;
    for (const auto& r : service.received("logger"))
        if (r.isMember("text")) {
            texts.push_back(r["text"].asString());
            levels.push_back(r["level"].asInt());
        }
    // With a limit of 2, extended, info, both warnings and level 7 are missing; the rest keep the
    // order in which they were logged.
    EXPECT_EQ(texts, (std::vector<std::string>{"error", "critical", "alert", "minus one", "end"}));
    // These are the numbers sent to the service, on a different scale from the limit: critical
    // goes out as 5 and alert as 3, although both passed a limit of 2.
    EXPECT_EQ(levels, (std::vector<int>{2, 5, 3, 0, 2}));
}

}  // namespace
