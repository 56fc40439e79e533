/*
 * Checks two kinds of helper. The machine id is derived from a file under a substitute root and
 * then held, which is shown by changing the file after two threads have asked. The path and URL
 * conversions are checked in both directions with fixed strings.
 */
#include "desktop/Music/Sources/Library/KXMusicUtils.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <thread>

#include "desktop/KorvexMacToolkit/SystemInfoHelper.h"
#include "tests/support/TestEnvironment.h"

namespace {

TEST(KXMusicUtilsTest, MachineIdIsReadOnceAndTheSameForConcurrentCallers) {
    const std::string root = testsupport::makeTempDir("machine");
    ASSERT_EQ(::mkdir((root + "/etc").c_str(), 0755), 0);
    const std::string id = "0123456789abcdef0123456789abcdef";
    testsupport::writeFile(root + "/etc/machine-id", id + "\n");
    SystemInfoHelper::setFileRootForTesting(root);

    std::string seen[2];
    std::thread a([&] { seen[0] = KXMusicUtils::currentMachineId(); });
    std::thread b([&] { seen[1] = KXMusicUtils::currentMachineId(); });
    a.join();
    b.join();
    EXPECT_EQ(seen[0], SystemInfoHelper::applicationSpecificId(id));
    EXPECT_EQ(seen[1], seen[0]);
    // The file now holds another id, so only a value kept from the first read can still equal
    // seen[0].
    testsupport::writeFile(root + "/etc/machine-id", "fedcba9876543210fedcba9876543210\n");
    EXPECT_EQ(KXMusicUtils::currentMachineId(), seen[0]) << "cached for the life of the process";
    SystemInfoHelper::setFileRootForTesting("");
}

TEST(KXMusicUtilsTest, TrackPathsAndFileURLs) {
    EXPECT_EQ(KXMusicUtils::urlFromTrackFilePath(""), "");
    EXPECT_EQ(KXMusicUtils::urlFromTrackFilePath("/M/a b+c.mp3"), "file:///M/a%20b+c.mp3");
    EXPECT_EQ(KXMusicUtils::trackFilePathFromUrl("file:///M/a%20b+c.mp3"), "/M/a b+c.mp3");
    // A URL that is not a file URL gives an empty path, not an error.
    EXPECT_EQ(KXMusicUtils::trackFilePathFromUrl("http://host/a.mp3"), "");
    EXPECT_EQ(KXMusicUtils::trackFilePathFromUrl(""), "");
}

}  // namespace
