/*
 * Builds a small file tree in a temporary directory, points the system facts at it and compares
 * each fact with what was written. The tree is queried while empty, then filled, then once more
 * with the product name removed. The time zone also depends on the TZ variable, so the test
 * changes that too and restores it at the end.
 */
#include "desktop/VelmoraClient/Sources/Analytics/KXAnalyticsSystemFacts.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "desktop/KorvexMacToolkit/KXStringConversions.h"
#include "tests/support/TestEnvironment.h"

// The facts come from os-release, DMI, the display connectors and the time
// zone files, each read within its bounds; odd sources give no value.
TEST(AnalyticsFactsTest, ReadFromSystemFilesWithinBounds) {
    namespace fs = std::filesystem;
    const fs::path root = testsupport::makeTempDir("facts");
    auto write = [&](const std::string& path, const std::string& content) {
        fs::create_directories((root / path).parent_path());
        std::ofstream(root / path, std::ios::binary) << content;
    };
    // Puts the real files and the time zone back, whatever the test's end.
    struct Restore {
        // Holds a copy, because the pointer from getenv may not survive the setenv calls below.
        std::optional<std::string> tz;
        // Runs on an early return from an ASSERT too; otherwise later tests in this process would
        // read the temporary tree.
        ~Restore() {
            KXAnalyticsSystemFacts::setFileRootForTesting("");
            if (tz) {
                setenv("TZ", tz->c_str(), 1);
            } else {
                // An unset TZ and an empty one mean different things, so an absent variable is
                // removed again.
                unsetenv("TZ");
            }
        }
    } restore{std::getenv("TZ") ? std::optional<std::string>(std::getenv("TZ")) : std::nullopt};
    KXAnalyticsSystemFacts::setFileRootForTesting(root.string());
    EXPECT_EQ(KXAnalyticsSystemFacts::osName(), std::nullopt);
    EXPECT_EQ(KXAnalyticsSystemFacts::machineName(), std::nullopt);
    EXPECT_EQ(KXAnalyticsSystemFacts::mainScreen().width, 0);

    write("usr/lib/os-release", "PRETTY_NAME=\"Debian GNU/Linux 12\"\nNAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n");
    write("sys/class/dmi/id/product_family", "ThinkPad X1 Carbon\n");
    // The literal is split because C is a hex digit and would otherwise become part of the \x01
    // escape. The control character is missing from the expected model.
    write("sys/class/dmi/id/product_name",
          "20XW\x01"
          "CTO1WW\n");
    // A value far beyond the bounds, in two-byte characters after one of a
    // byte: cut between characters.
    std::string longName = "x";
    for (std::size_t i = 0; i < KXAnalyticsSystemFacts::kMaxFileBytes; ++i) longName += "\xC3\xA9";
    write("sys/firmware/devicetree/base/model", longName);
    // Opening a FIFO for plain reading blocks until a writer appears, so a careless read would
    // hang here.
    ASSERT_EQ(mkfifo((root / "sys/class/dmi/id/sys_vendor").c_str(), 0600), 0);
    // The card itself is connected but has no modes, and the HDMI output has a larger mode but is
    // disconnected. The expected 2560x1440 is the first line of the eDP output.
    write("sys/class/drm/card0/status", "connected\n");
    write("sys/class/drm/card0-HDMI-A-1/status", "disconnected\n");
    write("sys/class/drm/card0-HDMI-A-1/modes", "3840x2160\n");
    write("sys/class/drm/card0-eDP-1/status", "connected\n");
    write("sys/class/drm/card0-eDP-1/modes", "2560x1440\n1920x1080\n");
    fs::create_directories(root / "etc");
    // The target does not exist in the tree, so the name has to come from the link's text, without
    // its "posix/" part.
    fs::create_symlink("../usr/share/zoneinfo/posix/Europe/Berlin", root / "etc/localtime");

    EXPECT_EQ(KXAnalyticsSystemFacts::osName(), "Debian GNU/Linux");
    EXPECT_EQ(KXAnalyticsSystemFacts::osVersion(), "12");
    EXPECT_EQ(KXAnalyticsSystemFacts::machineName(), "ThinkPad X1 Carbon");
    EXPECT_EQ(KXAnalyticsSystemFacts::machineModel(), "20XWCTO1WW");
    EXPECT_EQ(KXAnalyticsSystemFacts::manufacturer(), std::nullopt) << "a FIFO is not read";
    const KXAnalyticsSystemFacts::Screen screen = KXAnalyticsSystemFacts::mainScreen();
    EXPECT_EQ(screen.width, 2560);
    EXPECT_EQ(screen.height, 1440);
    EXPECT_EQ(screen.scale, 1.0);

    // With TZ unset the link decides; once set, TZ wins over it and loses its leading colon.
    unsetenv("TZ");
    EXPECT_EQ(KXAnalyticsSystemFacts::timeZoneName(), "Europe/Berlin");
    setenv("TZ", ":Asia/Tokyo", 1);
    EXPECT_EQ(KXAnalyticsSystemFacts::timeZoneName(), "Asia/Tokyo");

    // Without the product name the model comes from the long device tree entry.
    fs::remove(root / "sys/class/dmi/id/product_name");
    const std::optional<std::string> model = KXAnalyticsSystemFacts::machineModel();
    ASSERT_TRUE(model.has_value());
    // One byte for "x" and two for each further character make every whole-character length odd,
    // so an even limit is missed by one: a limit of 8 would give 1 + 3 * 2 = 7.
    EXPECT_EQ(model->size(), KXAnalyticsSystemFacts::kMaxFactBytes - 1);
    EXPECT_TRUE(isValidUTF8(*model));
}
