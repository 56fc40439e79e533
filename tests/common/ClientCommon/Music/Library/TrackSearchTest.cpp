/*
 * Searches real folders, built in temporary directories, and checks which audio files come back,
 * in what order, under what paths and with which notes about the rest. Tests that need awkward
 * entries call makeTree, which builds a new tree each time, so one test can delete or lock a part
 * without disturbing another. They pass its root to TrackSearch::find, or to FolderWalk::findFiles
 * when they must act in the middle of a walk. The temporary root is then cut off the results,
 * which are compared as ordered lists, so a change of order fails too.
 */
#include "common/ClientCommon/Music/Library/TrackSearch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "common/ClientCommon/Music/Library/FolderWalk.h"
#include "tests/support/TestEnvironment.h"

namespace fs = std::filesystem;

namespace {

// Cuts by length and does not compare the prefix, so each path must lie below root: with root
// "/tmp/x", seven characters go and "/tmp/x/A/one.MP3" becomes "A/one.MP3". A path equal to root
// would make substr throw.
std::vector<std::string> relative(const std::vector<std::string>& paths, const std::string& root) {
    std::vector<std::string> out;
    for (const auto& path : paths) out.push_back(path.substr(root.size() + 1));
    return out;
}

// A music folder with a symbolic-link loop, a FIFO and a device named like
// tracks, a dangling link, a text file and nested folders.
std::string makeTree() {
    const std::string root = testsupport::makeTempDir("tree");
    fs::create_directories(root + "/A/Deep/Deeper");
    fs::create_directories(root + "/B");
    for (const char* file : {"top.mp3", "notes.txt", "A/one.MP3", "A/Deep/two.m4a", "A/Deep/Deeper/three.wav",
                             "B/four.aac", "B/cover.jpg"})
        testsupport::writeFile(root + "/" + file, "x");
    // The target is resolved from A/Deep, where the link lies, so it leads up to A: following it
    // blindly would go round through Deep/loop/Deep/loop.
    fs::create_directory_symlink("..", root + "/A/Deep/loop");
    // A second way into A, which shows whether a folder is recognised when it is reached under
    // another path.
    fs::create_directory_symlink(root + "/A", root + "/B/again");
    fs::create_symlink("/dev/null", root + "/device.mp3");
    fs::create_symlink(root + "/missing.mp3", root + "/dangling.mp3");
    // Opening a FIFO for reading normally blocks until a writer comes, so a search that opened it
    // by its name would hang.
    EXPECT_EQ(::mkfifo((root + "/fifo.mp3").c_str(), 0600), 0);
    return root;
}

TEST(TrackSearchTest, FindsAudioFilesOnceThroughLinksAndLoops) {
    const std::string root = makeTree();
    Music::TrackSearch::Result result = Music::TrackSearch::find({root});
    std::vector<std::string> paths;
    for (const auto& track : result.tracks) paths.push_back(track.sourceInfo.filePath);
    // A folder's own files come before those of its subfolders. A is walked before B, so B/again
    // adds nothing.
    EXPECT_EQ(relative(paths, root), (std::vector<std::string>{"top.mp3", "A/one.MP3", "A/Deep/two.m4a",
                                                               "A/Deep/Deeper/three.wav", "B/four.aac"}));
    EXPECT_EQ(result.tracks[1].metadata.title, "one");
    EXPECT_EQ(result.tracks[1].metadata.duration, 0u);
    EXPECT_FALSE(result.cancelled);
}

TEST(TrackSearchTest, GivenFilesAndMissingPaths) {
    const std::string root = makeTree();
    auto result = Music::TrackSearch::find(
        {root + "/notes.txt", root + "/gone.mp3", root + "/A/one.MP3", root + "/fifo.mp3", root + "/B"});
    std::vector<std::string> paths;
    for (const auto& track : result.tracks) paths.push_back(track.sourceInfo.filePath);
    // Only B is walked here, so A is first entered through B/again and its tracks carry that path.
    // one.MP3 appears twice because its two paths differ; the loop link below it still adds
    // nothing.
    EXPECT_EQ(relative(paths, root),
              (std::vector<std::string>{"A/one.MP3", "B/four.aac", "B/again/one.MP3", "B/again/Deep/two.m4a",
                                        "B/again/Deep/Deeper/three.wav"}));
    // The notes follow the order of the given paths, and the indexes below rely on it.
    ASSERT_EQ(result.notes.size(), 3u);
    EXPECT_EQ(result.notes[0], "the extension of " + root +
                                   "/notes.txt is not supported (the audio files are .wav, .mp3, .mp2, .m4a, .ac3, "
                                   ".aac and .m4p): left out");
    EXPECT_EQ(result.notes[1], root + "/gone.mp3: No such file or directory");
    EXPECT_EQ(result.notes[2], root + "/fifo.mp3: left out: is not a regular file (a FIFO)");
    EXPECT_EQ(result.leftOut, 3u);
}

// One folder named three ways, and relative to the working folder: its
// tracks once, under its absolute, normalised path.
TEST(TrackSearchTest, PathsComeAbsoluteAndNormalisedOnce) {
    const std::string root = makeTree();
    const std::string fromHere = fs::relative(root, fs::current_path()).string();
    // In turn: a relative path, one with "..", a doubled slash and a trailing slash, and a track
    // inside the folder already named.
    auto result = Music::TrackSearch::find(
        {fromHere + "/A/Deep/Deeper", root + "/B/../A/Deep//Deeper/", root + "/A/./Deep/Deeper/three.wav"});
    ASSERT_EQ(result.tracks.size(), 1u);
    EXPECT_EQ(result.tracks[0].sourceInfo.filePath, root + "/A/Deep/Deeper/three.wav");
    EXPECT_TRUE(result.notes.empty());
}

TEST(TrackSearchTest, AFolderRemovedDuringTheWalkAndCancelling) {
    const std::string root = makeTree();
    int asked = 0;
    Music::FolderWalk::Options options;
    options.wanted = Music::TrackSearch::hasAudioExtension;
    // The walk asks this repeatedly, so counting the calls gives a fixed moment for the removal
    // without a second thread.
    options.cancelled = [&] {
        if (++asked == 2) fs::remove_all(root + "/A");  // the disk goes away mid-scan
        return false;
    };
    auto result = Music::FolderWalk::findFiles({root}, options);
    // With A gone, B/again dangles, so A's tracks cannot come in that way either.
    EXPECT_EQ(relative(result.files, root), (std::vector<std::string>{"top.mp3", "B/four.aac"}));
    EXPECT_FALSE(result.notes.empty()) << "the vanished folder is named";

    auto cancelled = Music::TrackSearch::find({root}, [] { return true; });
    EXPECT_TRUE(cancelled.cancelled);
    EXPECT_TRUE(cancelled.tracks.empty());
}

TEST(TrackSearchTest, UnreadableFolderIsPassedOver) {
    // Permission bits do not hold root back, so the chmod below would have no effect.
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every folder";
    const std::string root = makeTree();
    ASSERT_EQ(::chmod((root + "/A").c_str(), 0), 0);
    auto result = Music::TrackSearch::find({root});
    ::chmod((root + "/A").c_str(), 0700);
    // top.mp3 and B/four.aac remain: the link B/again leads to the same locked folder.
    EXPECT_EQ(result.tracks.size(), 2u);
    EXPECT_FALSE(result.notes.empty());
}

TEST(TrackSearchTest, TenThousandFiles) {
    const std::string root = testsupport::makeTempDir("many");
    for (int folder = 0; folder < 10; ++folder) {
        const std::string dir = root + "/f" + std::to_string(folder);
        fs::create_directory(dir);
        // The files are empty, so being counted cannot depend on their contents.
        for (int i = 0; i < 1000; ++i) testsupport::writeFile(dir + "/t" + std::to_string(i) + ".mp3", "");
    }
    EXPECT_EQ(Music::TrackSearch::find({root}).tracks.size(), 10000u);
}

}  // namespace
