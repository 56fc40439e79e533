// The storage bar's items for one build of the playlists list: the other
// services, the playlists in each state, default colours and the total.

#include "desktop/Music/Sources/UI/Views/KXMusicStorageBarContent.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "desktop/Utils/KXColorUtils.h"
#include "tests/common/ClientCommon/Music/Engine/EngineTestData.h"

namespace {

using namespace enginetest;
using platform::ui::Color;
using Content = KXMusicStorageBarContent;

// The byte count becomes the item's synced size, the entity count feeds its description, and the
// colour code may be empty, in which case the bar picks a default colour.
Site::OktuService::FullInfo service(const std::string& id, const std::string& name, uint64_t bytes, uint64_t count,
                                    const std::string& color) {
    Site::OktuService::FullInfo info;
    info.serviceId = id;
    info.serviceName = name;
    info.allocatedBytes = bytes;
    info.numEntities = count;
    info.storageBarColorCode = color;
    return info;
}

// Keeps the services in the order given. The tests rely on that, because they find an item by its
// index in the content.
Music::StorageInfoPtr storage(uint64_t total, const std::vector<Site::OktuService::FullInfo>& services) {
    std::vector<Music::StorageInfo::ServicePtr> entries;
    for (const auto& info : services) entries.push_back(Site::OktuService::createPtr(info));
    return Music::StorageInfo::createPtr(total, entries);
}

// The personal music entry (made on use: its id is another library's static).
Site::OktuService::FullInfo personalMusic() { return service(Site::OktuService::EKCBCHJD_VOJLX_ID, "Music", 0, 0, ""); }

// Builds a playlist as the watch holds it. Each track gets the same metadata, "H" key and size
// argument of 1000 as in onDisk, so a track name given to both helpers describes the same track on
// both sides.
Music::RemotePlaylistPtr onWatch(const std::string& id, const std::vector<std::string>& tracks) {
    std::vector<Entry> entries;
    for (const auto& t : tracks)
        entries.push_back({t, remoteTrack(meta(t, 60), "H" + t, "/personal/" + id + "/H" + t + ".sbc", 1000)});
    return remotePlaylist(id, identity(id), "/personal/" + id + "/playlist.jspf", entries);
}

// The computer's side of a playlist. Its id goes through the same identity() call as in onWatch,
// so two halves made with one id belong together when wrap merges them.
Music::LocalPlaylistPtr onDisk(const std::string& id, const std::vector<std::string>& tracks) {
    std::vector<LocalEntry> entries;
    for (const auto& t : tracks)
        entries.push_back({t, localTrack(meta(t, 60), "H" + t, 1000, 0, "/music/" + t + ".mp3")});
    return localPlaylist(id, identity(id), entries);
}

// Merges the two sides into the playlist type the bar takes. Either side may be null: without a
// local half the playlist is only on the watch, without a remote half it has not been sent yet.
// Given an upload, the playlist also carries an upload operation with that upload's current
// status; otherwise its operation is null.
KXUniversalPlaylistPtr wrap(const Music::LocalPlaylistPtr& local, const Music::RemotePlaylistPtr& remote,
                            const Music::SyncServiceOperationPtr& uploading = nullptr) {
    const auto operation = uploading ? KXUniversalPlaylistSyncOperation::operationWithTypeOperationStatus(
                                           KXUniversalPlaylistSyncOperation::kUpload, uploading->getStatus())
                                     : nullptr;
    return KXUniversalPlaylist::playlistWithMergedPlaylistIsVerifiedOperation(
        Music::MergedPlaylist::create(local, remote), true, operation);
}

// The part of an item that the tests compare. Equality is exact even though the sizes are doubles,
// which works here because they come from whole byte counts.
struct Sizes {
    std::string title;
    double synced, pending;
    bool operator==(const Sizes&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Sizes.
// A failed comparison then prints "old 2000+0" rather than raw bytes.
void PrintTo(const Sizes& s, std::ostream* os) { *os << s.title << " " << s.synced << "+" << s.pending; }

std::vector<Sizes> sizes(const Content& content) {
    std::vector<Sizes> result;
    for (const auto& item : content.items)
        result.push_back({item->itemTitle(), item->syncedSize(), item->pendingSize()});
    return result;
}

// The content asks about playlists by unique identifier, not by the short names used here, so each
// name goes through identity() before comparing. The set is captured by value because the returned
// function outlives the argument.
Content::IsSelected selected(std::set<std::string> names) {
    return [names](const std::string& playlistId) {
        for (const auto& name : names)
            if (identity(name).uniqueIdentifier_ == playlistId) return true;
        return false;
    };
}

}  // namespace

// The playlist is there to show that it is left out too: without storage info there is no total to
// measure it against.
TEST(KXMusicStorageBarContentTest, WithoutStorageInfoTheBarIsEmpty) {
    const auto content = Content::contentFor(nullptr, {wrap(nullptr, onWatch("a", {"x"}))}, nullptr, selected({}));
    EXPECT_TRUE(content.items.empty());
    EXPECT_EQ(content.totalSize, 0);
}

// Covers three ways a source is judged: "Maps" has data but no colour code and gets the default
// green, "Empty" has a colour and 3 entities but no bytes and is dropped, and "Podcasts" keeps its
// own red.
TEST(KXMusicStorageBarContentTest, OtherServicesWithDataGetItemsInTheirColoursOrGreen) {
    const auto info = storage(100000, {service("maps", "Maps", 5000, 1, ""), service("zero", "Empty", 0, 3, "#ff0000"),
                                       service("pods", "Podcasts", 3000, 4, "#ff0000")});
    const auto content = Content::contentFor(info, {wrap(nullptr, onWatch("a", {"x"}))}, nullptr, selected({}));
    EXPECT_EQ(sizes(content), (std::vector<Sizes>{{"Maps", 5000, 0}, {"Podcasts", 3000, 0}}))
        << "no personal music entry: no playlists; no bytes: no item";
    EXPECT_EQ(content.items[0]->itemDescription(), "1 playlist");
    // Index 1 is "Podcasts" because the dropped service leaves no empty slot behind.
    EXPECT_EQ(content.items[1]->itemDescription(), "4 playlists");
    EXPECT_EQ(content.items[0]->color(), KXColorUtils::colorWithHexRepresentation(std::string("#2dbe59")));
    EXPECT_EQ(content.items[1]->color(), (Color{1, 0, 0, 1}));
    // The used 8000 bytes fit into the total, so the total stays as the watch reported it.
    EXPECT_EQ(content.totalSize, 100000);
}

// Synced is what the watch already holds. Pending is what a selected playlist still has to send,
// so "grow" with 3 local tracks and 2 on the watch shows two tracks synced and one pending. "old"
// has the same tracks but is not selected, so its third track is not counted as pending.
TEST(KXMusicStorageBarContentTest, PlaylistsShowWhatIsOnTheWatchAndWhatIsPending) {
    const auto inSync = wrap(onDisk("same", {"a", "b"}), onWatch("same", {"a", "b"}));
    const auto deselected = wrap(onDisk("old", {"a", "b", "c"}), onWatch("old", {"a", "b"}));
    const auto growing = wrap(onDisk("grow", {"a", "b", "c"}), onWatch("grow", {"a", "b"}));
    const auto fresh = wrap(onDisk("new", {"a"}), nullptr);
    // Expected sizes are taken from playlists built the same way instead of written as numbers, so
    // they follow whatever getDataSize counts.
    const double two = double(onWatch("x", {"a", "b"})->getDataSize());
    const double one = double(onDisk("x", {"a"})->getDataSize());
    // If the sizes were 0, the expectations below could hold without showing anything.
    ASSERT_GT(two, 0);

    const auto content = Content::contentFor(storage(1000000, {personalMusic()}), {inSync, deselected, growing, fresh},
                                             nullptr, selected({"grow", "new", "same"}));
    // Items come in the order of the playlists passed in, not in the order of the selection.
    EXPECT_EQ(sizes(content),
              (std::vector<Sizes>{{"same", two, 0}, {"old", two, 0}, {"grow", two, one}, {"new", 0, one}}));
    for (const auto& item : content.items) {
        // The personal music entry has an empty colour code here, so each playlist falls back to
        // the default purple.
        EXPECT_EQ(item->color(), KXColorUtils::colorWithHexRepresentation(std::string("#7340d9")));
        EXPECT_FALSE(item->itemDescription().empty());
    }
}

// Nothing is on the watch yet and the new operation has no total, so the whole local size is shown
// as synced and nothing as pending, although the playlist is selected.
TEST(KXMusicStorageBarContentTest, APlaylistBeingUploadedBeforeItsTotalIsKnownShowsItsLocalSizeAsSynced) {
    const auto local = onDisk("up", {"a", "b", "c"});
    const auto operation = Music::SyncServiceOperation::createForUpload(local);
    const auto uploading = wrap(local, nullptr, operation);
    // The case depends on the playlist counting as syncing. Without this check a wrong status
    // would show up only as a puzzling size below.
    ASSERT_TRUE(uploading->isSyncing());
    const auto content =
        Content::contentFor(storage(1000000, {personalMusic()}), {uploading}, operation, selected({"up"}));
    EXPECT_EQ(sizes(content), (std::vector<Sizes>{{"up", double(local->getDataSize()), 0}}));
}

// Maps alone uses 5000 bytes of a reported total of 1000. The content then takes the sum of its
// items as the total, so the segments fill the bar exactly instead of running past its end.
TEST(KXMusicStorageBarContentTest, UsedSizesBeyondTheWatchsTotalFillTheBar) {
    auto personal = personalMusic();
    personal.storageBarColorCode = "#00ff00";
    const auto info = storage(1000, {service("maps", "Maps", 5000, 2, ""), personal});
    const auto content = Content::contentFor(info, {wrap(nullptr, onWatch("a", {"x", "y"}))}, nullptr, selected({}));
    ASSERT_EQ(content.items.size(), 2u);
    // A colour code on the personal music entry replaces the default purple for playlists.
    EXPECT_EQ(content.items[1]->color(), (Color{0, 1, 0, 1}));
    EXPECT_EQ(content.totalSize, content.items[0]->totalSize() + content.items[1]->totalSize());
}
