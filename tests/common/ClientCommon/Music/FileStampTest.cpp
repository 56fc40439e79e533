#include "common/ClientCommon/Music/FileStamp.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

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

// A writer that stops midway for longer than the settling time (truncated
// and left empty, or half written): a read that makes no sense of what it
// found waits for the rest, unless the writer really stayed away that long.
TEST(FileStampTest, AReadThatMakesNoSenseWaitsForAWriterStoppedMidway) {
    const std::string dir = testsupport::makeTempDir("midway");
    const std::string whole = "#EXTM3U\n" + std::string(6000, 'a') + ".mp3\n#END\n";
    const struct {
        const char* name;
        std::size_t first;  // what the writer writes before it stops
        std::chrono::milliseconds pause;
    } stops[] = {
        {"truncated, left empty", 0, std::chrono::milliseconds(Music::kEmptySettledNs / 1'000'000 + 300)},
        {"half written", whole.size() / 2, std::chrono::milliseconds(300)},
    };
    for (const auto& stop : stops) {
        SCOPED_TRACE(stop.name);
        const std::string path = dir + "/list.m3u";
        testsupport::writeFile(path, whole);
        std::atomic<bool> truncated{false};
        std::chrono::steady_clock::time_point stoppedAt, resumedAt;
        std::thread writer([&] {
            const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::write(fd, whole.data(), stop.first), ssize_t(stop.first));
            stoppedAt = std::chrono::steady_clock::now();
            truncated = true;
            std::this_thread::sleep_for(stop.pause);
            resumedAt = std::chrono::steady_clock::now();
            ASSERT_EQ(::write(fd, whole.data() + stop.first, whole.size() - stop.first),
                      ssize_t(whole.size() - stop.first));
            ::close(fd);
        });
        while (!truncated) std::this_thread::yield();
        const auto read = Music::readWholeValue(
            path, [&] { return testsupport::readFile(path); },
            [&](const std::string& bytes) { return bytes.ends_with("#END\n"); });
        writer.join();
        ASSERT_TRUE(read) << "the file was read as changing";
        // The writer away for longer than a read waits is the one excuse.
        if (resumedAt - stoppedAt < std::chrono::nanoseconds(Music::kUnsettledReadNs)) {
            EXPECT_TRUE(*read == whole) << "read " << read->size() << " of " << whole.size() << " bytes";
        }
    }
}

}  // namespace
