#include "common/ClientCommon/Music/FileStamp.h"

#include <gtest/gtest.h>

#include "tests/common/ClientCommon/Music/FileChanges.h"

namespace {

// What was read from a file is kept while its stamp stays; any change the
// stamp sees reads it again.
TEST(StampedFileCacheTest, KeepsWhatWasReadWhileTheFileIsUnchanged) {
    const std::string dir = testsupport::makeTempDir("stamps");
    int index = 0;
    for (const testsupport::FileChange& change : testsupport::fileChanges()) {
        const std::string path = testsupport::unchangingFile(dir, "list" + std::to_string(++index) + ".m3u");
        Music::StampedFileCache<int> cache;
        int reads = 0;
        auto read = [&] { return ++reads; };
        EXPECT_EQ(cache.get(path, read), 1) << change.name;
        change.apply(path);
        cache.get(path, read);
        EXPECT_EQ(reads, change.kept ? 1 : 2) << change.name;
    }
    Music::StampedFileCache<int> cache;
    int reads = 0;
    cache.get(dir + "/none", [&] { return ++reads; });
    cache.get(dir + "/none", [&] { return ++reads; });
    EXPECT_EQ(reads, 2) << "a file without a stamp is read every time";
}

// A file that changes while it is read is read again; one that never stops
// changing is not read whole after a few reads; a file that is not there is
// read once, for its reader to say so.
TEST(FileStampTest, ReadWholeReadsAgainWhileTheFileChanges) {
    const std::string dir = testsupport::makeTempDir("whole");
    const std::string path = dir + "/list.m3u";
    testsupport::writeFile(path, "#EXTM3U\n");
    int reads = 0;
    EXPECT_TRUE(Music::readWhole(path, [&] {
        if (++reads == 1) testsupport::writeFile(path, "#EXTM3U\na.mp3\n");
    }));
    EXPECT_GE(reads, 2);
    reads = 0;
    EXPECT_FALSE(Music::readWhole(path, [&] { testsupport::writeFile(path, std::string(++reads, 'x')); }));
    EXPECT_EQ(reads, Music::kReadTries);
    reads = 0;
    EXPECT_TRUE(Music::readWhole(dir + "/none", [&] { ++reads; }));
    EXPECT_EQ(reads, 1);
}

}  // namespace
