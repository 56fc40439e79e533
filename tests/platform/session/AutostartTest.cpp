#include "platform/session/Autostart.h"

#include <gtest/gtest.h>

TEST(AutostartExec, ParsesQuotedAndPlainPrograms) {
    using platform::Autostart::execProgram;
    EXPECT_EQ(execProgram("/usr/bin/prog --flag %U"), "/usr/bin/prog");
    EXPECT_EQ(execProgram("\"/opt/my app/prog\" -x"), "/opt/my app/prog");
    EXPECT_EQ(execProgram("\"/a\\\\\\\\b\""), "/a\\b");  // string escape, then quoting escape
    EXPECT_EQ(execProgram("\"/a%%b\""), "/a%b");
    EXPECT_FALSE(execProgram("\"/unterminated"));
    EXPECT_FALSE(execProgram("   "));
}
