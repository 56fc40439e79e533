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

}  // namespace
