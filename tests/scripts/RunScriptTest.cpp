// scripts/run.sh as a person runs it on a machine without a display (the
// set-up skipped, the programs of this build tree): its stand-ins start, the
// client signs in through music-library sign-in and opens its music window
// under Xvfb, and the window carries the ticked playlist "Evening" to the
// watch. Checked: the script succeeds, the watch holds "Evening" with its two
// tracks (the listing the script prints after the transfer), both
// screenshots are PNG images with something in them, and the client ended
// without a word from GTK.

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "platform/process/Process.h"
#include "tests/support/TestEnvironment.h"

namespace {

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

bool isPNG(const std::string& bytes) { return bytes.size() > 64 && bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0; }

TEST(RunScriptTest, WithoutADisplayTheMusicWindowCarriesThePlaylistToTheWatch) {
    if (::geteuid() != 0) GTEST_SKIP() << "the script's watch listens on port 443, which needs root";
    const std::string out = testsupport::makeTempDir("run");
    platform::LaunchOptions options;
    options.arguments = {"bash", testsupport::sourceDir() + "/scripts/run.sh"};
    options.searchPath = true;
    options.environmentChanges = {{"DISPLAY", std::nullopt},   {"WAYLAND_DISPLAY", std::nullopt},
                                  {"VELMORA_SKIP_SETUP", "1"}, {"VELMORA_BUILD", testsupport::buildDir()},
                                  {"VELMORA_OUTPUT", out},     {"VELMORA_WAIT_SECONDS", "420"}};
    options.standardInput = platform::ChildStream::null();
    options.standardOutput = platform::ChildStream::file(out + "/run.log", true);
    options.standardError = platform::ChildStream::standardOutput();
    options.newProcessGroup = true;
    auto script = platform::Process::start(options);
    ASSERT_TRUE(script) << script.error().message;
    auto ended = script->waitFor(std::chrono::seconds(780));
    if (!ended) {
        (void)script->signalGroup(SIGTERM);
        (void)script->waitFor(std::chrono::seconds(20));
        (void)script->signalGroup(SIGKILL);
        ended = script->wait();
    }
    const std::string log = testsupport::readFile(out + "/run.log");
    ASSERT_TRUE(ended) << log;
    EXPECT_TRUE(ended->succeeded()) << log;

    // What the watch holds once the transfer ended, as watch-music read it.
    const auto listed = log.find("playlist \"Evening\"");
    ASSERT_NE(listed, std::string::npos) << log;
    const std::string evening = log.substr(listed);
    EXPECT_TRUE(has(evening, "2 entries")) << log;
    EXPECT_TRUE(has(evening, "1. Tone 3 - Stand-in")) << log;
    EXPECT_TRUE(has(evening, "2. Tone 1 - Stand-in")) << log;

    for (const char* name : {"/velmora-window.png", "/velmora-music.png"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(isPNG(testsupport::readFile(out + name)));
        EXPECT_TRUE(has(log, out + name)) << "the script names the screenshot";
    }
    // The client ends on the script's SIGTERM with the music window open: its
    // pages close before the window's widgets go, so GTK has nothing to say.
    const std::string client = testsupport::readFile(out + "/velmora-client.log");
    EXPECT_TRUE(has(client, "ending on")) << client;
    EXPECT_FALSE(has(client, "CRITICAL") || has(client, "WARNING")) << client;
}

}  // namespace
