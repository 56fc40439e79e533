#include "common/ClientCommon/Music/Library/FolderWalk.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "tests/support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;

bool isPlaylist(std::string_view name) { return name.ends_with(".m3u"); }

// A folder removed while the walk is under way (a disk pulled out) is named
// as unreadable, as is a music folder that is not there at all; what could be
// read is still found, and the symbolic link back up the tree ends there.
TEST(FolderWalkTest, FoldersThatGoDuringTheWalkAreNamedUnreadable) {
    const std::string root = testsupport::makeTempDir("walk") + "/music";
    for (const char* folder : {"a", "b/deep", "c"}) fs::create_directories(root + "/" + folder);
    for (const char* file : {"a/1.m3u", "a/x.mp3", "b/2.m3u", "b/deep/3.m3u", "c/4.m3u"})
        testsupport::writeFile(root + "/" + file, "#EXTM3U\n");
    fs::create_directory_symlink("..", root + "/c/loop");
    ASSERT_EQ(::mkfifo((root + "/c/fifo.m3u").c_str(), 0600), 0);

    Music::FolderWalk::Options options;
    options.wanted = isPlaylist;
    int asked = 0;
    options.cancelled = [&] {
        if (++asked == 3) fs::remove_all(root + "/b");  // after the root and "a": "b" is listed, not yet read
        return false;
    };
    const Music::FolderWalk::Result result = Music::FolderWalk::findFiles({root, root + "-gone"}, options);
    EXPECT_EQ(result.files, (std::vector<std::string>{root + "/a/1.m3u", root + "/c/4.m3u"}));
    EXPECT_EQ(result.unreadable, (std::vector<std::string>{root + "/b", root + "-gone"}));
    ASSERT_EQ(result.notes.size(), 3u);
    EXPECT_EQ(result.notes[1], root + "/c/fifo.m3u: left out: is not a regular file (a FIFO)");
    EXPECT_EQ(result.leftOut, 1u);
    EXPECT_FALSE(result.cancelled);
}

}  // namespace
