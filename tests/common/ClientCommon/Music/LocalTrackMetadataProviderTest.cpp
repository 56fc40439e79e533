// The metadata cache: one read per path whatever the number of callers,
// absent answers kept, the empty path, and the record's merge.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "common/ClientCommon/Music/LocalTrackMetadataProvider.h"
#include "tests/common/ClientCommon/Music/FileChanges.h"

namespace {

// Replaces only the reading step, so reads counts the requests that the cache did not answer
// itself. The counter is atomic because several threads may read different paths at once.
class CountingProvider : public Music::LocalTrackMetadataProvider {
public:
    std::atomic<int> reads{0};

protected:
    std::optional<Music::TrackMetadata> doGetMetadata(const std::string& path) override {
        ++reads;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // let the other callers pile up
        // One path has no metadata; the others get a title made from the path, so an answer handed
        // to the wrong caller shows.
        if (path == "/none") return std::nullopt;
        return Music::TrackMetadata{"title of " + path, "artist", "album", 3};
    }
};

TEST(LocalTrackMetadataProviderTest, EmptyPathIsAnEmptyRecordAndNotKept) {
    CountingProvider provider;
    const auto metadata = provider.getMetadata("");
    ASSERT_TRUE(metadata.has_value());
    EXPECT_EQ(*metadata, Music::TrackMetadata());
    EXPECT_EQ(provider.reads, 0);
}

TEST(LocalTrackMetadataProviderTest, EachPathIsReadOnceEvenFromManyThreads) {
    CountingProvider provider;
    std::vector<std::thread> threads;
    std::vector<std::optional<Music::TrackMetadata>> answers(8);
    // Odd indexes ask for "/a" and even ones for "/none", four callers each. Each thread writes
    // only its own element of a vector that is already full size, so no lock is needed.
    for (size_t i = 0; i < answers.size(); ++i)
        threads.emplace_back([&, i] { answers[i] = provider.getMetadata(i % 2 ? "/a" : "/none"); });
    for (auto& t : threads) t.join();
    // One read for each of the two paths, not one for each of the eight callers.
    EXPECT_EQ(provider.reads, 2);
    for (size_t i = 0; i < answers.size(); ++i) {
        if (i % 2) {
            ASSERT_TRUE(answers[i].has_value());
            EXPECT_EQ(answers[i]->title, "title of /a");
        } else {
            EXPECT_FALSE(answers[i].has_value());  // absent, and kept so
        }
    }
    // These calls come after all threads ended, so the unchanged count below shows that both
    // answers, the absent one too, were kept.
    EXPECT_FALSE(provider.getMetadata("/none").has_value());
    EXPECT_EQ(provider.getMetadata("/a")->duration, 3u);
    EXPECT_EQ(provider.reads, 2);
}

// After markAllAsOutdated a kept answer is checked by the file's stamp: an
// unchanged file is not read again, a changed one is.
TEST(LocalTrackMetadataProviderTest, OutdatedAnswersAreRevalidatedByStamp) {
    const std::string dir = testsupport::makeTempDir("metadata");
    int index = 0;
    for (const testsupport::FileChange& change : testsupport::fileChanges()) {
        // A new file and a new provider for each change, so neither stamps nor counts carry over.
        const std::string path = testsupport::unchangingFile(dir, "track" + std::to_string(++index));
        CountingProvider provider;
        provider.getMetadata(path);
        provider.markAllAsOutdated();
        EXPECT_EQ(provider.reads, 1) << change.name << ": marking reads nothing";
        change.apply(path);
        // The first call may read again; the second must find the renewed answer, or a changed
        // file would count 3 reads.
        provider.getMetadata(path);
        provider.getMetadata(path);
        EXPECT_EQ(provider.reads, change.kept ? 1 : 2) << change.name;
    }
}

TEST(TrackMetadataTest, SetNonEmptyFieldsFrom) {
    Music::TrackMetadata mine{"t", "a", "b", 10};
    // Empty texts leave the old ones in place, but the duration is taken even when it is 0: 10
    // becomes 0.
    mine.setNonEmptyFieldsFrom({"", "other artist", "", 0});
    EXPECT_EQ(mine, (Music::TrackMetadata{"t", "other artist", "b", 0}));
    // Only the duration differs, so equality must include it.
    EXPECT_FALSE(mine == (Music::TrackMetadata{"t", "other artist", "b", 1}));
}

}  // namespace
