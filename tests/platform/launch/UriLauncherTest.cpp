/*
 * Opens a URI end to end, with a small shell script as the registered handler. The script, its
 * desktop entry and the default-application list are written first, because openURI() has to find
 * them. The script leaves what it was given in a file, which the test polls for and compares.
 */
#include "platform/launch/UriLauncher.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/support/TestEnvironment.h"

namespace fs = std::filesystem;

namespace {

// Returns the text only once it ends in a newline, so a partly written file is not taken for the
// answer. After about a minute it gives up with an empty string, which fails the caller's
// comparison.
std::string waitForText(const std::string& path) {
    for (int i = 0; i < 6000; ++i) {
        const std::string text = fs::exists(path) ? testsupport::readFile(path) : "";
        if (!text.empty() && text.back() == '\n') return text;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return {};
}

}  // namespace

// The URL reaches the handler registered for its scheme as one argument,
// never through a shell; a scheme without a handler is an error, not a hang.
TEST(UriLauncherTest, HandsTheURLToTheSchemesHandler) {
    const std::string apps = std::string(std::getenv("XDG_DATA_HOME")) + "/applications";
    fs::create_directories(apps);
    const std::string dir = testsupport::makeTempDir("uri");
    const std::string script = dir + "/handler";
    // The script writes its argument count and first argument to a temporary file and then renames
    // it, so "seen" appears only when complete. A URL split into two arguments would show as "2|"
    // instead of "1|".
    std::ofstream(script) << "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" > \"" << dir << "/seen.tmp\"\nmv \"" << dir
                          << "/seen.tmp\" \"" << dir << "/seen\"\n";
    fs::permissions(script, fs::perms::owner_all);
    // The entry claims the scheme through its MimeType, and %u marks where the URL goes in the
    // command.
    std::ofstream(apps + "/com.example.ConnectHandler.desktop")
        << "[Desktop Entry]\nType=Application\nName=Handler\nExec=" << script << " %u\n"
        << "MimeType=x-scheme-handler/korvex-connect;\n";
    const std::string config = std::getenv("XDG_CONFIG_HOME");
    fs::create_directories(config);
    std::ofstream(config + "/mimeapps.list")
        << "[Default Applications]\nx-scheme-handler/korvex-connect=com.example.ConnectHandler.desktop\n";

    const auto opened = platform::openURI("korvex-connect://music");
    ASSERT_TRUE(opened) << opened.error().message;
    EXPECT_EQ(waitForText(dir + "/seen"), "1|korvex-connect://music\n");

    const auto unhandled = platform::openURI("korvex-unhandled://main");
    ASSERT_FALSE(unhandled);
    EXPECT_EQ(unhandled.error().domain, "platform.Launch");
    EXPECT_FALSE(unhandled.error().message.empty());
}
