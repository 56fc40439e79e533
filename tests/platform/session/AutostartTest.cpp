/*
 * Checks that the program is taken out of a desktop entry's Exec line with its quoting undone, and
 * that autostart entries are created and deleted under the user's configuration folder.
 */
#include "platform/session/Autostart.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "tests/support/TestEnvironment.h"

TEST(AutostartExec, ParsesQuotedAndPlainPrograms) {
    using platform::Autostart::execProgram;
    EXPECT_EQ(execProgram("/usr/bin/prog --flag %U"), "/usr/bin/prog");
    EXPECT_EQ(execProgram("\"/opt/my app/prog\" -x"), "/opt/my app/prog");
    // The literal holds four backslashes: the string escape halves them to two, the quoting escape
    // to one, giving /a\b.
    EXPECT_EQ(execProgram("\"/a\\\\\\\\b\""), "/a\\b");  // string escape, then quoting escape
    EXPECT_EQ(execProgram("\"/a%%b\""), "/a%b");
    EXPECT_FALSE(execProgram("\"/unterminated"));
    EXPECT_FALSE(execProgram("   "));
}

// Adding answers the new file or why not; removing answers whether the file went.
TEST(AutostartEntries, AddAndRemoveAnswerTheirFailures) {
    namespace A = platform::Autostart;
    const std::string home = testsupport::makeTempDir("autostart");
    // Points the configuration folder at a temporary one, so the test doesn't touch the real
    // user's autostart entries.
    ASSERT_EQ(setenv("XDG_CONFIG_HOME", home.c_str(), 1), 0);
    const auto relative = A::addEntry("bin/prog", "Prog");
    ASSERT_FALSE(relative);
    EXPECT_EQ(relative.error().domain, A::kErrorDomain);
    EXPECT_EQ(relative.error().code, A::kNotAbsolute);

    const auto added = A::addEntry("/usr/bin/prog", "Prog");
    ASSERT_TRUE(added) << added.error().message;
    EXPECT_EQ(*added, home + "/autostart/Prog.desktop");
    EXPECT_TRUE(A::removeEntry(*added));
    // The file went with the first removal, so the second must report a failure.
    const auto again = A::removeEntry(*added);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().code, A::kWriteFailed);
    unsetenv("XDG_CONFIG_HOME");
}
