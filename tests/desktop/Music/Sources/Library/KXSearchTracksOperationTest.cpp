/*
 * Gives a track search a mix of files and a folder, gathers its batches while the main loop runs,
 * and compares the paths found with the expected ones in order.
 */
#include "desktop/Music/Sources/Library/KXSearchTracksOperation.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/base/EventLoop.h"
#include "tests/support/TestEnvironment.h"

namespace {

TEST(KXSearchTracksOperationTest, DeliversTheTracksOfFilesAndFoldersInBatches) {
    const std::string dir = testsupport::makeTempDir("tracks");
    std::filesystem::create_directories(dir + "/album/disc 2");
    // The upper-case extension must be accepted and the text file refused, even though it is named
    // directly.
    for (const char* file : {"Song.MP3", "notes.txt", "album/a.m4a", "album/disc 2/b.wav"})
        testsupport::writeFile(dir + "/" + file, "x");
    auto operation = std::make_shared<KXSearchTracksOperation>(
        std::vector<std::string>{dir + "/Song.MP3", dir + "/notes.txt", dir + "/gone.mp3", dir + "/album"}, "ID");
    std::vector<std::string> paths;
    bool completed = false;
    operation->setDiscoveringBlock([&](std::vector<Music::LocalTrackInfo>& batch) {
        EXPECT_FALSE(batch.empty());
        // The temporary directory is cut off the front, so the paths can be compared with fixed
        // strings.
        for (const auto& track : batch) paths.push_back(track.sourceInfo.filePath.substr(dir.size()));
    });
    operation->start(platform::TaskQueue::create("tracks"), [&] { completed = true; });
    ASSERT_TRUE(platform::EventLoop::main().runUntil([&] { return completed; }, std::chrono::seconds(60)));
    // The order is that of the paths given, with the folder searched down into disc 2; gone.mp3,
    // never created, is passed over.
    EXPECT_EQ(paths, (std::vector<std::string>{"/Song.MP3", "/album/a.m4a", "/album/disc 2/b.wav"}));
    EXPECT_EQ(operation->playlistId(), "ID");
}

}  // namespace
