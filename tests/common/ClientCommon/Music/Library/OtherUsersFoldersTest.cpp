/*
 * Checks the lookup that tells which listed folder a path lies in, first on a fixed list, then on
 * the folders found on the running machine, where results depend on its accounts and on HOME.
 */
#include "common/ClientCommon/Music/Library/OtherUsersFolders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace {

TEST(OtherUsersFoldersTest, PathsAreComparedAfterTheirDotSegments) {
    const Music::OtherUsersFolders others({"/home/alice/", "/", "/var/lib//db"});
    EXPECT_EQ(others.folders(), (std::vector<std::string>{"/home/alice", "/var/lib/db"})) << "\"/\" never counts";
    // An empty folder means that no listed one holds the path. A match ends at a whole path
    // segment, so "/home/alicex" is not inside "/home/alice", and ".." at the root stays there:
    // "/../../home/alice/x.mp3" reads as "/home/alice/x.mp3".
    const struct {
        const char* path;
        const char* folder;
    } cases[] = {
        {"/home/alice", "/home/alice"},
        {"/home/alice/Music/x.mp3", "/home/alice"},
        {"/home/bob/../alice/x.mp3", "/home/alice"},
        {"/home/./alice//x.mp3", "/home/alice"},
        {"/../../home/alice/x.mp3", "/home/alice"},
        {"/home/alice/../bob/x.mp3", ""},
        {"/home/alicex/x.mp3", ""},
        {"/var/lib/db/a", "/var/lib/db"},
        {"/home/me/Music/x.mp3", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(others.folderHolding(c.path), c.folder) << c.path;
}

// The accounts' folders of this computer: each owned by its account, none
// of them ours or above ours.
TEST(OtherUsersFoldersTest, ThisComputersFoldersLeaveOursOut) {
    const std::string home = Music::OtherUsersFolders::normalized(std::getenv("HOME") ? std::getenv("HOME") : "/");
    const Music::OtherUsersFolders others = Music::OtherUsersFolders::ofThisComputer();
    for (const std::string& folder : others.folders()) {
        EXPECT_NE(folder, "/");
        EXPECT_NE(folder, home);
        // The added "/" keeps a sibling such as "/home/al" from counting as a parent of
        // "/home/alice".
        EXPECT_FALSE(home.starts_with(folder + "/")) << folder;
        struct stat info {};
        ASSERT_EQ(::stat(folder.c_str(), &info), 0) << folder;
        EXPECT_NE(info.st_uid, ::getuid()) << folder;
    }
}

}  // namespace
