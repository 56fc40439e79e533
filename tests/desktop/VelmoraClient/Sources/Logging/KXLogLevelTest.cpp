// The log-level limit as the service link reads it. This program links the
// service link without the client shell: the logger filters its records
// without the preferences object.

#include "desktop/VelmoraClient/Sources/Logging/KXLogLevel.h"
#include "desktop/VelmoraClient/Sources/Logging/KXServiceLogSink.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/Logging/KXLog.h"
#include "platform/base/Paths.h"
#include "tests/common/ServiceCommon/ConfiguredLogLevel.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/standin/StandInService.h"

using servicecommontest::setConfiguredLevel;

TEST(KXLogLevel, ReadFromTheConfigurationFileEveryTime) {
    const struct {
        std::optional<std::string> text;
        // Whole numbers from 0 to 5 are taken as they are, while an absent value, 6 and -1 fall
        // back to 4. Text is read up to its first non-digit: "3x" gives 3, and "letters", with no
        // digit at all, gives 0 and not the default.
        int expected;
    } cases[] = {
        {std::nullopt, 4}, {"0", 0}, {"5", 5}, {"6", 4}, {"-1", 4}, {"letters", 0}, {"3x", 3},
    };
    const std::string path = platform::Paths::configFilePath();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.value_or("(absent)"));
        setConfiguredLevel(c.text);
        EXPECT_EQ(KXLogLevelFromConfigurationFile(path), c.expected);
    }
    // The cut-off element carries a 0, so a reader that used what it had parsed so far would
    // return 0 instead of 4.
    testsupport::writeFile(path, "<velmoraConfig><logLevel value=\"0\"");
    EXPECT_EQ(KXLogLevelFromConfigurationFile(path), 4) << "a malformed file reads as empty";
    EXPECT_EQ(KXLogLevelFromConfigurationFile(testsupport::makeTempDir("none") + "/missing.xml"), 4);
}

// The first record fixes the limit for the process.
TEST(KXLogLevel, TheLoggerKeepsTheLimitOfItsFirstRecord) {
    // Has to come before the first record, which reads the limit.
    setConfiguredLevel("3");
    testsupport::StandInService service;
    ASSERT_TRUE(service.start());
    KXLogging::installServiceSink();
    // Dropped, yet as the first record it is the one that fixes the limit at 3.
    KXLogInfo("info is above 3");
    KXLogWarning("warning");
    setConfiguredLevel("5");
    KXLogExtended("extended is above 3");
    KXLogError("end");
    // The last record sent serves as the end mark: once it has arrived, earlier ones that passed
    // the limit are there to be compared.
    ASSERT_TRUE(service.waitForRecord([](const Json::Value& r) { return r["text"].asString() == "end"; }));
    std::vector<std::string> texts;
    for (const auto& r : service.received("logger"))
        if (r.isMember("text")) texts.push_back(r["text"].asString());
    EXPECT_EQ(texts, (std::vector<std::string>{"warning", "end"}));
    EXPECT_EQ(KXConfiguredLogLevel(), 3);
    // The file does say 5 by now, so the 3 above is the kept limit and not a stale file.
    EXPECT_EQ(KXLogLevelFromConfigurationFile(platform::Paths::configFilePath()), 5);
}
