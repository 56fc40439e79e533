// Entry keys, content, durations and data sizes, local initialisation and collections.

#include "common/ClientCommon/Music/Engine/Playlist.h"

#include <gtest/gtest.h>

#include "tests/common/ClientCommon/Music/Engine/EngineTestData.h"

using namespace Music;
using namespace enginetest;

// The key is the index, a colon and the source id. It has to follow both setters in either order,
// so a fresh identity gives "0:" and setting the index after the id still gives "3:abc".
TEST(TrackIdentityTest, KeyFollowsIndexAndSourceId) {
    TrackIdentity identity;
    EXPECT_EQ(identity.getKey(), "0:");
    identity.setSourceId("abc");
    EXPECT_EQ(identity.getKey(), "0:abc");
    identity.setIndex(3);
    EXPECT_EQ(identity.getKey(), "3:abc");
}

// The index counts earlier entries with the same source id, not the position in the list. Entries
// a, b and null under "s" get 0, 1 and 2, while the entry under "t" starts again at 0.
TEST(PlaylistContentTest, KeysCountEntriesPerSourceId) {
    RemotePlaylist::Content content;
    const auto a = remoteTrack(meta("a"), "HA", "/personal/f/a.sbc");
    const auto b = remoteTrack(meta("b"), "HB", "/personal/f/b.sbc");
    const auto first = content.add("s", a);
    EXPECT_EQ(content.add("s", a), first);  // the same object again: nothing added
    content.add("s", b);
    // An entry without a track still takes an index and stays in the items. Null entries are not
    // matched with each other as repeated tracks are.
    content.add("s", nullptr);
    content.add("t", nullptr);
    std::vector<std::string> keys;
    for (const auto& item : content.getItems()) keys.push_back(item->identity.getKey());
    EXPECT_EQ(keys, (std::vector<std::string>{"0:s", "1:s", "2:s", "0:t"}));
    // Four items but two tracks: the null entries are left out of the track list.
    EXPECT_EQ(content.getTracks().size(), 2u);
    EXPECT_EQ(content.getItem("1:s")->track, b);
    EXPECT_EQ(content.getItem(b)->identity.getKey(), "1:s");
    EXPECT_EQ(content.getItem("9:s"), nullptr);
    // This only works out the next identity. Nothing is reserved, as the same call and the add
    // after clear() show: both give "0:s".
    EXPECT_EQ(content.makeIdentityForNewTrack("s").getKey(), "3:s");
    content.clear();
    EXPECT_TRUE(content.getItems().empty());
    // clear() has to empty the key lookup and the per-source counters along with the items, or old
    // keys would still resolve and new entries would start at 3.
    EXPECT_EQ(content.getItem("0:s"), nullptr);
    EXPECT_EQ(content.makeIdentityForNewTrack("s").getKey(), "0:s");
    EXPECT_EQ(content.add("s", nullptr)->identity.getKey(), "0:s");
}

TEST(RemotePlaylistTest, DurationAndSizeCountPresentFilesOnce) {
    const auto a = remoteTrack(meta("a", 100), "HA", "/personal/f/a.sbc", 1000);
    const auto sameFile = remoteTrack(meta("a2", 50), "HA", "/personal/f/a.sbc", 1000);
    const auto missing = remoteTrack(meta("m", 70), "HM", "/personal/f/m.sbc", 500, false);
    const auto playlist = remotePlaylist("P", identity("1"), "/personal/f/playlist.jspf",
                                         {{"x", a}, {"y", sameFile}, {"z", missing}, {"n", nullptr}});
    // Duration is summed per entry and size per file. The two entries for a.sbc give 100 + 50 =
    // 150 but 1000 bytes once; the absent track adds neither its 70 nor its 500, and the null
    // entry adds nothing.
    EXPECT_EQ(playlist->getDuration(), 150u);
    EXPECT_EQ(playlist->getDataSize(), 1000u);
    EXPECT_EQ(playlist->getContent().getItems().size(), 4u);
}

TEST(LocalPlaylistTest, SizeByHashAndInitialisation) {
    const auto a = localTrack(meta("a", 100), "H", 1000);
    const auto b = localTrack(meta("b", 20), "H", 1000);  // the same file
    // The last argument sets the state of the local file. With 2 the track counts for neither
    // duration nor size, yet it does not keep the playlist from being initialised; with -1, used
    // below, it does.
    const auto broken = localTrack(meta("c", 30), "X", 800, 2);
    const auto ready = localPlaylist("L", identity("1"), {{"a", a}, {"b", b}, {"c", broken}});
    // 100 + 20 from the two tracks that share hash "H", whose 1000 bytes are counted once.
    EXPECT_EQ(ready->getDuration(), 120u);
    EXPECT_EQ(ready->getDataSize(), 1000u);
    EXPECT_TRUE(ready->isInitialized());
    // With no tracks there is nothing to wait for, so an empty playlist is initialised at once.
    EXPECT_TRUE(localPlaylist("E", identity("2"), {})->isInitialized());
    const auto unread = localTrack(meta("u"), "", 0, -1);
    // One unread track is enough to hold back the whole playlist.
    EXPECT_FALSE(localPlaylist("U", identity("3"), {{"a", a}, {"u", unread}})->isInitialized());
}

TEST(PlaylistBuilderTest, SetFromPlaylistCopiesDescriptionAndContentOnly) {
    const auto a = remoteTrack(meta("a", 100), "HA", "/personal/f/a.sbc", 1000);
    const auto source = remotePlaylist("P", identity("1"), "/personal/f/playlist.jspf", {{"x", a}});
    RemotePlaylist::Builder builder;
    // A null source is accepted and must leave the builder usable for the next call.
    builder.setFromPlaylist(nullptr);
    builder.setFromPlaylist(source);
    const auto copy = builder.buildRemotePlaylist();
    EXPECT_EQ(copy->getName(), "P");
    EXPECT_EQ(copy->getId(), source->getId());
    // The path stays behind, so a copy does not claim the source's place on the server until a
    // path is set.
    EXPECT_TRUE(copy->getPath().empty());
    // The items themselves are compared, so the copy shares them with its source instead of
    // cloning them.
    EXPECT_EQ(copy->getContent().getItems().front(), source->getContent().getItems().front());
    EXPECT_EQ(copy->getDuration(), 100u);  // recomputed by the build
}

TEST(PlaylistsCollectionTest, OnePlaylistPerIdAndPathsForEmptyIds) {
    RemotePlaylistsCollection collection;
    const auto p1 = remotePlaylist("A", identity("1"), "/personal/a/playlist.jspf", {});
    const auto p1b = remotePlaylist("A2", identity("1"), "/personal/b/playlist.jspf", {});
    EXPECT_FALSE(collection.insertPlaylist(nullptr));
    EXPECT_TRUE(collection.insertPlaylist(p1));
    EXPECT_FALSE(collection.insertPlaylist(p1));
    // True means that the collection changed, not that it grew: another object with the same id
    // replaces the first and the size stays 1. The same object again gives false.
    EXPECT_TRUE(collection.insertPlaylist(p1b));
    EXPECT_EQ(collection.size(), 1u);
    EXPECT_EQ(collection.getPlaylistWithId(p1->getId()), p1b);
    // Files without an identity: each is kept under its own path.
    const auto anon1 = remotePlaylist("N1", PlaylistIdentity{}, "/personal/n1/playlist.jspf", {});
    const auto anon2 = remotePlaylist("N2", PlaylistIdentity{}, "/personal/n2/playlist.jspf", {});
    EXPECT_TRUE(collection.insertPlaylist(anon1));
    EXPECT_TRUE(collection.insertPlaylist(anon2));
    EXPECT_EQ(collection.size(), 3u);
    // For a playlist with an empty id the path serves as the id, in lookup and in removal alike.
    EXPECT_EQ(collection.getPlaylistWithId("/personal/n2/playlist.jspf"), anon2);
    EXPECT_TRUE(collection.removePlaylist("/personal/n1/playlist.jspf"));
    EXPECT_FALSE(collection.removePlaylist("/personal/n1/playlist.jspf"));
    std::vector<std::string> order;
    for (const auto& [id, p] : collection) order.push_back(id);
    // Iteration goes in ascending order of these ids, whatever the order of insertion.
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
}
