/*
 * Checks how a URL maps to a command number and, for page commands, a mode string. One table
 * drives the parser; the URLs the class builds itself are checked after it.
 */
#include <gtest/gtest.h>

#include "desktop/VelmoraClient/ClientMenubarShared/URLCommands/KXURLCommands.h"

namespace {

TEST(KXURLCommands, ParsesTheSchemesHostsAndRefusesTheRest) {
    // The scheme is matched case-sensitively and a trailing slash is dropped. The escaped quote
    // and the host of 65 letters must give None.
    const struct {
        std::optional<std::string> url;
        int command;
        std::string mode;
    } cases[] = {
        {std::nullopt, KXURLCommands::None, ""},
        {"korvex-connect://main", KXURLCommands::Main, ""},
        {"korvex-connect://preferences", KXURLCommands::Preferences, ""},
        {"korvex-connect://music", KXURLCommands::Music, ""},
        {"korvex-connect://pairing", KXURLCommands::PageMode, "pairing"},
        {"korvex-connect://forcesync/", KXURLCommands::PageMode, "forcesync"},
        {"KORVEX-CONNECT://main", KXURLCommands::None, ""},
        {"http://main", KXURLCommands::None, ""},
        {"korvex-connect://", KXURLCommands::None, ""},
        {"korvex-connect:main", KXURLCommands::None, ""},
        {"korvex-connect://a%22b", KXURLCommands::None, ""},
        {"korvex-connect://" + std::string(65, 'a'), KXURLCommands::None, ""},
    };
    for (const auto& c : cases) {
        // Fresh for each row, so an expected "" shows that no mode was written.
        std::string mode;
        EXPECT_EQ(KXURLCommands::commandForURL(c.url, &mode), c.command) << c.url.value_or("(none)");
        EXPECT_EQ(mode, c.mode) << c.url.value_or("(none)");
    }
    // The mode argument may be left out.
    EXPECT_EQ(KXURLCommands::commandForURL(KXURLCommands::firmwareUpdateCommandURL()), KXURLCommands::PageMode);
    EXPECT_EQ(KXURLCommands::musicCommandURL(), "korvex-connect://music");
}

}  // namespace
