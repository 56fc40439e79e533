/*
 * Installs a real desktop entry under the user's data directory, launches it by its id and waits
 * for the file that its command creates. It then checks that an id with no entry and an id with a
 * path in it both give errors.
 */
#include "platform/launch/DesktopLauncher.h"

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

// Polls every 10 ms for up to 6000 rounds, about a minute, since the launched program runs on its
// own after the launch call returns.
bool waitForFile(const std::string& path) {
    for (int i = 0; i < 6000 && !fs::exists(path); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return fs::exists(path);
}

}  // namespace

TEST(DesktopLauncherTest, LaunchesByDesktopFileId) {
    const std::string apps = std::string(std::getenv("XDG_DATA_HOME")) + "/applications";
    fs::create_directories(apps);
    const std::string marker = testsupport::makeTempDir("launch") + "/launched";
    // The process id keeps the entry apart from that of another test process sharing the
    // directory.
    const std::string id = "com.example.LaunchTest" + std::to_string(getpid());
    std::ofstream(apps + "/" + id + ".desktop") << "[Desktop Entry]\nType=Application\nName=Launch test\n"
                                                << "Exec=touch " << marker << "\n";
    const auto launched = platform::launchDesktopApplication(id);
    ASSERT_TRUE(launched) << launched.error().message;
    EXPECT_TRUE(waitForFile(marker));

    const auto missing = platform::launchDesktopApplication("com.example.NotInstalled.desktop");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().domain, "platform.Launch");
    // The entry itself is installed, so it is the "../" in front that makes this id fail.
    EXPECT_FALSE(platform::launchDesktopApplication("../" + id + ".desktop"));
}
