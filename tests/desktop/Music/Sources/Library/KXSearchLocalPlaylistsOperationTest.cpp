/*
 * Runs the two playlist searches, one over folders and one over library XML files, against small
 * trees written to temporary directories. Each test builds an operation and passes it to
 * runToCompletion, which gathers the delivered batches and returns once the completion has been
 * called. The tests then compare those batches with the ids that the operation itself still holds.
 */
#include "desktop/Music/Sources/Library/KXSearchLocalPlaylistsOperation.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "common/Logging/Log.h"
#include "common/Logging/LogLevels.h"
#include "common/Logging/RecordingLogSink.h"
#include "platform/base/EventLoop.h"
#include "tests/support/TestEnvironment.h"

namespace {

using Batch = std::vector<Music::LocalPlaylistInfo>;

// What one operation delivered: its batches in order of arrival, kept apart so that a test can
// tell no batch from an empty one.
struct SearchRun {
    std::vector<Batch> batches;
    bool completed = false;
};

// Starts OPERATION and runs the main loop until its completion.
SearchRun runToCompletion(const std::shared_ptr<KXSearchLocalPlaylistsOperation>& operation) {
    SearchRun run;
    // Both blocks refer to the local run, so the main loop is run until the completion has been
    // called before run is returned. The block must be set before start, or early batches could be
    // missed.
    operation->setDiscoveringBlock([&](Batch& batch) {
        EXPECT_FALSE(run.completed) << "no batch after the completion";
        run.batches.push_back(batch);
    });
    operation->start(platform::TaskQueue::create("search"), [&] { run.completed = true; });
    EXPECT_TRUE(platform::EventLoop::main().runUntil([&] { return run.completed; }, std::chrono::seconds(60)));
    return run;
}

std::size_t total(const SearchRun& run) {
    std::size_t count = 0;
    for (const Batch& batch : run.batches) count += batch.size();
    return count;
}

// The tree holds four regular lists and expects three: plain.m3u is the one without the #EXTM3U
// line. The list two.M3U8 differs in the case of its extension and names no track.
TEST(KXSearchLocalPlaylistsOperationTest, FindsM3UFilesInMusicFolders) {
    const std::string dir = testsupport::makeTempDir("folders");
    std::filesystem::create_directories(dir + "/a/b");
    testsupport::writeFile(dir + "/one.m3u", "#EXTM3U\nx.mp3\n");
    testsupport::writeFile(dir + "/a/two.M3U8", "#EXTM3U\n");
    testsupport::writeFile(dir + "/a/b/three.m3u", "#EXTM3U\n#EXTINF:-1,A - B\n../y.mp3\n");
    testsupport::writeFile(dir + "/a/plain.m3u", "x.mp3\n");
    // The link leads from a/b back to a, so following it without end would meet three.m3u again as
    // a/b/loop/b/three.m3u. The exact total below rules out such repeats.
    std::filesystem::create_directory_symlink("..", dir + "/a/b/loop");
    // Opening a FIFO for reading normally blocks until a writer comes, and none does here, so a
    // search that opened it that way would never complete.
    ASSERT_EQ(::mkfifo((dir + "/a/fifo.m3u").c_str(), 0600), 0);

    // The folder gone is never created; it must neither stop the search nor take away what dir
    // gives.
    auto operation =
        std::make_shared<KXSearchPlaylistsInFoldersOperation>(std::vector<std::string>{dir, dir + "/gone"});
    const SearchRun run = runToCompletion(operation);
    EXPECT_EQ(total(run), 3u);
    EXPECT_EQ(operation->foundPlaylistIds().size(), 3u);
    bool sawThree = false;
    for (const Batch& batch : run.batches)
        for (const auto& info : batch)
            if (info.description.name == "three") {
                sawThree = true;
                ASSERT_EQ(info.tracksInfo.size(), 1u);
                // The entry ../y.mp3 is resolved against the list's own folder, a/b, which gives
                // a/y.mp3. No such file is written, so a track is listed whether or not it exists.
                EXPECT_EQ(info.tracksInfo[0].sourceInfo.filePath, dir + "/a/y.mp3");
                // The list's length of -1 comes out as 0.
                EXPECT_EQ(info.tracksInfo[0].metadata.duration, 0u);
            }
    EXPECT_TRUE(sawThree);
}

TEST(KXSearchLocalPlaylistsOperationTest, ReadsTheFirstLibraryThatLoads) {
    const std::string dir = testsupport::makeTempDir("library");
    testsupport::writeFile(dir + "/broken.xml", "<plist><dict><key>Library");
    testsupport::writeFile(
        dir + "/Library.xml",
        "<plist version=\"1.0\"><dict><key>Library Persistent ID</key><string>L</string><key>Tracks</key><dict>"
        "<key>1</key><dict><key>Persistent ID</key><string>P</string><key>Track Type</key><string>File</string>"
        "<key>Location</key><string>file:///m/a.mp3</string></dict></dict><key>Playlists</key><array>"
        "<dict><key>Name</key><string>Fav</string><key>Playlist Persistent ID</key><string>00000000000000FA</string>"
        "<key>Playlist Items</key><array><dict><key>Track ID</key><integer>1</integer></dict></array></dict>"
        "</array></dict></plist>");
    // The order matters: the first path has no file and the second is cut short, so the playlist
    // can only come from the third.
    auto operation = std::make_shared<KXSearchITunesPlaylistsOperation>(
        std::vector<std::string>{dir + "/missing.xml", dir + "/broken.xml", dir + "/Library.xml"});
    const SearchRun run = runToCompletion(operation);
    ASSERT_EQ(total(run), 1u);
    EXPECT_EQ(run.batches[0][0].description.name, "Fav");
    EXPECT_EQ(run.batches[0][0].tracksInfo.at(0).sourceInfo.filePath, "/m/a.mp3");
    EXPECT_EQ(operation->foundPlaylistIds().count(run.batches[0][0].description.identity.uniqueIdentifier_), 1u);

    // With no library at all the search still completes, with nothing found.
    auto none = std::make_shared<KXSearchITunesPlaylistsOperation>(std::vector<std::string>{dir + "/missing.xml"});
    EXPECT_EQ(total(runToCompletion(none)), 0u);
    EXPECT_TRUE(none->foundPlaylistIds().empty());
}

// A library that is there but cannot be read is said in the log's error,
// with its path and why.
TEST(KXSearchLocalPlaylistsOperationTest, AnUnreadableLibraryIsSaidWithItsReason) {
    const std::string dir = testsupport::makeTempDir("library");
    testsupport::writeFile(dir + "/broken.xml", "<plist><dict><key>Library");
    const auto recorder = std::make_shared<KX::Log::RecordingLogSink>();
    // The sink must be in place before the operation starts, since only what it records is looked
    // at below.
    const KX::Log::ScopedSink sink(KX::Log::Channel::Service, recorder);
    auto operation = std::make_shared<KXSearchITunesPlaylistsOperation>(
        std::vector<std::string>{dir + "/missing.xml", dir + "/broken.xml"});
    EXPECT_EQ(total(runToCompletion(operation)), 0u);
    std::vector<std::string> errors;
    for (const auto& record : recorder->records())
        if (record.level == LogLevelError) errors.push_back(record.text);
    // Two paths fail to load but one error is expected: the absent file is left out of it.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("No valid xml found; " + dir +
                             "/broken.xml: Failed to load a dictionary: "
                             "the file ends early (line 1)"),
              std::string::npos)
        << errors[0];
    EXPECT_EQ(errors[0].find("missing.xml"), std::string::npos) << "a library that is not there is no fault";
}

TEST(KXSearchLocalPlaylistsOperationTest, ACancelledSearchDeliversNothing) {
    const std::string dir = testsupport::makeTempDir("cancel");
    testsupport::writeFile(dir + "/one.m3u", "#EXTM3U\nx.mp3\n");
    auto operation = std::make_shared<KXSearchPlaylistsInFoldersOperation>(std::vector<std::string>{dir});
    // Cancelled before it starts, the operation must still call its completion, or runToCompletion
    // would wait out its 60 seconds and fail.
    operation->cancel();
    const SearchRun run = runToCompletion(operation);
    EXPECT_TRUE(run.completed);
    EXPECT_TRUE(run.batches.empty());
    EXPECT_TRUE(operation->foundPlaylistIds().empty());
}

}  // namespace
