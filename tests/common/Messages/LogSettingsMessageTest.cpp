#include "common/Messages/LogSettingsMessage.pb.h"

#include <string>

#include <gtest/gtest.h>

namespace VM = VelmoraMessages;

// Schema rules the log-settings session relies on.
TEST(LogSettingsMessage, AMessageWithoutItsTypeFailsToParse) {
    VM::LogSettingsMessage settings;
    EXPECT_FALSE(settings.ParseFromString(std::string("\x10\x01", 2)));  // no type
    EXPECT_TRUE(settings.ParseFromString(std::string("\x08\x02", 2)));
    EXPECT_FALSE(settings.has_loggingenabled());
}
