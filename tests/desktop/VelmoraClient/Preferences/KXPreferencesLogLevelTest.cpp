/*
 * Writes a log level into the configuration file, then checks the number a preferences object
 * gives for it. Most checks build an object of their own once the file is in place, while the last
 * test uses the shared instance to show that later edits leave its level alone.
 */
#include "desktop/VelmoraClient/VelmoraClient/Sources/Preferences/KXPreferences.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <optional>

#include "common/ServiceCommon/ConfigurationFile.h"
#include "platform/base/Paths.h"

namespace {

// A preferences object of its own, as a freshly started program would have.
class FreshPreferences : public KXPreferences {};

// Removing the file first means that nullopt leaves no file at all. A failed ASSERT returns from
// this helper only; the calling test goes on.
void setConfiguredLevel(const std::optional<std::string>& text) {
    const std::string path = platform::Paths::configFilePath();
    std::remove(path.c_str());
    if (text) {
        ASSERT_TRUE(VelmoraServiceCommon::ConfigurationFile(path).setString("logLevel", *text));
    }
}

}  // namespace

TEST(KXPreferencesLogLevel, ConfiguredValueOrInfo) {
    // Numbers outside the range, 7 and -1, give 4 like a missing value, but text is read by its
    // leading digits: "2abc" gives 2 and "letters" gives 0.
    struct Case {
        std::optional<std::string> text;
        int expected;
    } cases[] = {
        {std::nullopt, 4}, {"0", 0}, {"3", 3}, {"5", 5}, {"7", 4}, {"-1", 4}, {"letters", 0}, {"2abc", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.value_or("(absent)"));
        setConfiguredLevel(c.text);
        FreshPreferences preferences;
        EXPECT_EQ(preferences.logLevel(), c.expected);
    }
}

TEST(KXPreferencesLogLevel, MalformedFileGivesInfo) {
    setConfiguredLevel(std::nullopt);
    // The helper may have left no directory behind, and ofstream does not create one.
    platform::Paths::ensureDirectory(platform::Paths::configFilePath().substr(
                                         0, platform::Paths::configFilePath().find_last_of('/')),
                                     0755);
    // The temporary stream closes at the end of this statement, so the text is on disk before it
    // is read.
    std::ofstream(platform::Paths::configFilePath()) << "<velmoraConfig><logLevel value=\"0\"";
    FreshPreferences preferences;
    EXPECT_EQ(preferences.logLevel(), 4);
}

TEST(KXPreferencesLogLevel, ReadOncePerProcess) {
    setConfiguredLevel("0");
    KXPreferences* shared = KXPreferences::sharedPreferences();
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared, KXPreferences::sharedPreferences());
    EXPECT_EQ(shared->logLevel(), 0);
    setConfiguredLevel("5");
    EXPECT_EQ(shared->logLevel(), 0) << "a change takes effect only at the next start";
    setConfiguredLevel(std::nullopt);
    EXPECT_EQ(shared->logLevel(), 0);
}
