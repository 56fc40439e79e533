// The local playlist loader with providers in memory: what the shallow load
// takes from the caches alone, what the deep load reads, a cancelled deep
// load, and a deep load over a playlist shown before it was renamed.

#include "common/ClientCommon/Music/Engine/LocalPlaylistLoader.h"

#include <gtest/gtest.h>

#include <map>

#include "tests/common/ClientCommon/Music/Engine/EngineTestData.h"
#include "tests/common/ClientCommon/Music/Engine/FakeSender.h"

namespace {

using namespace enginetest;

// Files under "/music" exist except "/music/missing.mp3"; each reader's hash is its path.
class Readers : public Music::TrackReaderProvider {
public:
    std::map<std::string, int> made;

protected:
    bool isValidFilePath(const std::string& path) override { return path.rfind("/music/", 0) == 0; }
    ReaderPtr createReader(const std::string& path) override {
        ++made[path];
        if (path == "/music/missing.mp3") return nullptr;
        return std::make_shared<PatternReader>(path, 1000);
    }
};

class Metadata : public Music::LocalTrackMetadataProvider {
public:
    int reads = 0;

protected:
    std::optional<Music::TrackMetadata> doGetMetadata(const std::string& path) override {
        ++reads;
        return Music::TrackMetadata{"Read " + path, "", "", 0};
    }
};

Music::LocalPlaylistInfo record(const std::vector<std::pair<std::string, std::string>>& tracks,
                                const std::string& device = "MACHINE") {
    Music::LocalPlaylistInfo info;
    info.description.identity = identity("LIST", device);
    info.description.name = "List";
    info.description.sourceType = Music::ITUNES_SOURCE;
    for (const auto& [path, id] : tracks)
        info.tracksInfo.push_back({meta("Scanned " + path, 42), Music::TrackSourceInfo{path, id}});
    return info;
}

std::vector<std::string> keys(const Music::LocalPlaylistPtr& playlist) {
    std::vector<std::string> out;
    for (const auto& item : playlist->getContent().getItems()) out.push_back(item->identity.getKey());
    return out;
}

TEST(LocalPlaylistLoaderTest, RefusedRecords) {
    auto readers = std::make_shared<Readers>();
    Music::LocalPlaylistLoader noReaders(nullptr, nullptr);
    EXPECT_FALSE(noReaders.shallowLoadPlaylist(record({})).playlist);
    Music::LocalPlaylistLoader loader(nullptr, readers);
    EXPECT_FALSE(loader.shallowLoadPlaylist(record({}, "")).playlist);
    EXPECT_FALSE(loader.deepLoadPlaylist(nullptr, record({}, ""), {}));
    auto located = record({});
    located.description.identity = Music::PlaylistIdentity{"MACHINE", "", "/music/list.m3u", ""};
    EXPECT_TRUE(loader.deepLoadPlaylist(nullptr, located, {}));
}

TEST(LocalPlaylistLoaderTest, ShallowLoadUsesOnlyTheCaches) {
    auto readers = std::make_shared<Readers>();
    Music::LocalPlaylistLoader loader(nullptr, readers);
    auto empty = loader.shallowLoadPlaylist(record({}));
    ASSERT_TRUE(empty.playlist);
    EXPECT_TRUE(empty.playlist->isInitialized());
    EXPECT_FALSE(empty.needsDeepLoad);
    EXPECT_TRUE(Music::LocalPlaylistLoader(std::make_shared<Metadata>(), readers)
                    .shallowLoadPlaylist(record({}))
                    .needsDeepLoad);

    const auto info = record({{"/music/a.mp3", ""}, {"/music/a.mp3", ""}, {"", "skipped"}});
    auto first = loader.shallowLoadPlaylist(info);
    EXPECT_TRUE(first.needsDeepLoad);
    EXPECT_TRUE(readers->made.empty());  // no reader made
    EXPECT_EQ(keys(first.playlist), (std::vector<std::string>{"0:/music/a.mp3", "1:/music/a.mp3"}));

    readers->updateReader("/music/a.mp3");
    auto second = loader.shallowLoadPlaylist(info);
    EXPECT_FALSE(second.needsDeepLoad);
    EXPECT_EQ(second.playlist->getContent().getItems()[0]->track->getReader(),
              second.playlist->getContent().getItems()[1]->track->getReader());
    readers->markAllAsOutdated();
    EXPECT_TRUE(loader.shallowLoadPlaylist(info).needsDeepLoad);
}

TEST(LocalPlaylistLoaderTest, DeepLoadReadsOncePerPathAndStopsWhenCancelled) {
    auto readers = std::make_shared<Readers>();
    auto metadata = std::make_shared<Metadata>();
    Music::LocalPlaylistLoader loader(metadata, readers);
    const auto info =
        record({{"/music/a.mp3", "1"}, {"/music/a.mp3", "1"}, {"/music/missing.mp3", "2"}, {"/music/b.mp3", "3"}});
    auto full = loader.deepLoadPlaylist(nullptr, info, {});
    ASSERT_TRUE(full);
    EXPECT_EQ(readers->made["/music/a.mp3"], 1);
    const auto& items = full->getContent().getItems();
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(keys(full), (std::vector<std::string>{"0:1", "1:1", "0:2", "0:3"}));
    EXPECT_EQ(items[0]->track->getMetadata().title, "Read /music/a.mp3");
    EXPECT_EQ(items[0]->track->getMetadata().duration, 0u);  // the provider's duration, even 0
    EXPECT_EQ(items[0]->track->getHash(), "/music/a.mp3");
    EXPECT_EQ(items[2]->track->getError(), Music::LocalTrack::NO_FILE);

    // Cancelled at the first track: the rest keep what was shown and get only cached readers.
    auto fresh = std::make_shared<Readers>();
    Music::LocalPlaylistLoader second(std::make_shared<Metadata>(), fresh);
    int asked = 0;
    auto partial = second.deepLoadPlaylist(full, info, [&]() {
        ++asked;
        return KX::CANCEL;
    });
    ASSERT_TRUE(partial);
    EXPECT_EQ(asked, 1);
    const auto& got = partial->getContent().getItems();
    ASSERT_EQ(got.size(), 4u);
    EXPECT_TRUE(got[0]->track->getError() == Music::LocalTrack::READY);
    EXPECT_EQ(got[3]->track->getMetadata().title, "Read /music/b.mp3");  // from the shown playlist
    // No reader yet, never "file missing" (which would delete it from the watch).
    EXPECT_EQ(got[3]->track->getError(), Music::LocalTrack::NO_READER);
    EXPECT_EQ(fresh->made.count("/music/b.mp3"), 0u);
}

// A playlist renamed since it was shown (a library playlist, a user-made one)
// is loaded again over the one shown: it takes the name the scan found.
TEST(LocalPlaylistLoaderTest, DeepLoadTakesTheScannedDescriptionOverTheShownOne) {
    Music::LocalPlaylistLoader loader(std::make_shared<Metadata>(), std::make_shared<Readers>());
    const auto shown = loader.deepLoadPlaylist(nullptr, record({{"/music/a.mp3", "1"}}), {});
    ASSERT_TRUE(shown);
    auto renamed = record({{"/music/a.mp3", "1"}});
    renamed.description.name = "Renamed";
    renamed.description.creationTime = 7;
    const auto loaded = loader.deepLoadPlaylist(shown, renamed, {});
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->getName(), "Renamed");
    EXPECT_EQ(loaded->getDescription().creationTime, 7);
    EXPECT_EQ(loaded->getId(), shown->getId());
}

}  // namespace
