// Sync statuses of merged tracks and playlists.

#include "common/ClientCommon/Music/Engine/MergedPlaylist.h"

#include <gtest/gtest.h>

#include "tests/common/ClientCommon/Music/Engine/EngineTestData.h"

using namespace Music;
using namespace enginetest;

// A pair's status rests on the watch file first. If it is absent or shorter than the local content
// (the row with 2000), it counts as missing, giving remote error 2 and an upload. A longer one
// (the row with 500) is accepted. With a usable file on both sides, a differing hash or title
// gives an update.
TEST(MergedTrackTest, StatusOfAPair) {
    const auto remote = remoteTrack(meta("T"), "H", "/personal/f/H.sbc");
    // Same title, hash and path as above; the final false alone makes the watch file missing, so
    // rows using it differ from the others in that one respect.
    const auto remoteMissing = remoteTrack(meta("T"), "H", "/personal/f/H.sbc", 0, false);
    struct Case {
        const char* name;
        LocalTrackPtr local;
        RemoteTrackPtr remote;
        // The local error is not the reader error handed to localTrack: -1 (not read yet) shows as
        // 1, 1 (file gone) as 2, and 2 (unreadable) as 3. A null local track also shows as 2.
        // Unread rows have an empty hash, which must not count as a difference, so metadata alone
        // decides between in sync and update.
        int status, localError, remoteError;
    } cases[] = {
        {"equal", localTrack(meta("T"), "H"), remote, SyncStatus::IN_SYNC, 0, 0},
        {"other hash", localTrack(meta("T"), "H2"), remote, SyncStatus::TO_UPDATE, 0, 0},
        {"other title", localTrack(meta("T2"), "H"), remote, SyncStatus::TO_UPDATE, 0, 0},
        {"file missing on watch", localTrack(meta("T"), "H"), remoteMissing, SyncStatus::TO_UPLOAD, 0, 2},
        {"watch file shorter than its content (broken off)", localTrack(meta("T"), "H", 2000), remote,
         SyncStatus::TO_UPLOAD, 0, 2},
        {"watch file longer than announced", localTrack(meta("T"), "H", 500), remote, SyncStatus::IN_SYNC, 0, 0},
        {"no watch track", localTrack(meta("T"), "H"), nullptr, SyncStatus::TO_UPLOAD, 0, 2},
        {"local file gone", localTrack(meta("T"), "H", 0, 1), remote, SyncStatus::TO_DELETE, 2, 0},
        {"local unreadable", localTrack(meta("T"), "H", 0, 2), remote, SyncStatus::TO_DELETE, 3, 0},
        {"no local track", nullptr, remote, SyncStatus::TO_DELETE, 2, 0},
        {"not read yet, same metadata", localTrack(meta("T"), "", 0, -1), remote, SyncStatus::IN_SYNC, 1, 0},
        {"not read yet, other metadata", localTrack(meta("X"), "", 0, -1), remote, SyncStatus::TO_UPDATE, 1, 0},
        {"not read yet, missing on watch", localTrack(meta("T"), "", 0, -1), remoteMissing, SyncStatus::TO_UPLOAD, 1,
         2},
    };
    for (const Case& c : cases) {
        const auto merged = MergedTrack::create(TrackIdentity("s", 0), c.local, c.remote);
        ASSERT_NE(merged, nullptr) << c.name;
        EXPECT_EQ(merged->getSyncStatus(), c.status) << c.name;
        EXPECT_EQ(merged->getLocalError(), c.localError) << c.name;
        EXPECT_EQ(merged->getRemoteError(), c.remoteError) << c.name;
    }
    // With neither side there is nothing to merge, so the result is null rather than an empty
    // track.
    EXPECT_EQ(MergedTrack::create(TrackIdentity(), nullptr, nullptr), nullptr);
}

// A lone item goes through the one-argument create, which reports no error for the side that isn't
// there. The two-argument create with a null side reports 2 for it instead.
TEST(MergedTrackTest, OneSideOnly) {
    // A local track not read yet (-1) still counts as an upload, while reader errors 1 to 3 leave
    // nothing to send and nothing on the watch to remove.
    struct Case {
        int readerError;
        int status;
    } cases[] = {{0, SyncStatus::TO_UPLOAD},
                 {-1, SyncStatus::TO_UPLOAD},
                 {1, SyncStatus::NOTHING_TO_SYNC},
                 {2, SyncStatus::NOTHING_TO_SYNC},
                 {3, SyncStatus::NOTHING_TO_SYNC}};
    for (const Case& c : cases) {
        auto item = std::make_shared<LocalPlaylist::Item>();
        item->track = localTrack(meta("T"), "H", 10, c.readerError);
        const auto merged = MergedTrack::create(item);
        EXPECT_EQ(merged->getSyncStatus(), c.status) << c.readerError;
        EXPECT_EQ(merged->getRemoteError(), 0);
    }
    auto remoteItem = std::make_shared<RemotePlaylist::Item>();
    remoteItem->track = remoteTrack(meta("T"), "H", "/personal/f/H.sbc", 0, false);
    const auto onWatch = MergedTrack::create(remoteItem);
    // The watch entry is to be deleted even though its file is already missing; that still shows
    // as remote error 2.
    EXPECT_EQ(onWatch->getSyncStatus(), SyncStatus::TO_DELETE);
    EXPECT_EQ(onWatch->getLocalError(), 0);
    EXPECT_EQ(onWatch->getRemoteError(), 2);
    EXPECT_EQ(MergedTrack::create(std::make_shared<RemotePlaylist::Item>()), nullptr);
    // The typed empty pointer selects the overload for local items, since create also takes remote
    // ones.
    EXPECT_EQ(MergedTrack::create(LocalPlaylist::ItemPtr()), nullptr);
}

namespace {

// The title also yields the hash, "a" giving "Ha", so sides with equal titles match in content and
// metadata alike.
struct Side {
    std::string title;
    std::string sourceId;
    int readerError = 0;  // local only
};

// The identity is "P" whatever the name, so a pair can differ in name and still be merged. Each
// track has size 100, the same as in remote(), which keeps the sizes out of the status.
LocalPlaylistPtr local(const std::string& name, const std::vector<Side>& sides) {
    std::vector<LocalEntry> entries;
    for (const Side& s : sides)
        entries.push_back({s.sourceId, localTrack(meta(s.title), "H" + s.title, 100, s.readerError)});
    return localPlaylist(name, identity("P"), entries);
}

RemotePlaylistPtr remote(const std::string& name, const std::vector<Side>& sides) {
    std::vector<Entry> entries;
    for (const Side& s : sides)
        entries.push_back(
            {s.sourceId, remoteTrack(meta(s.title), "H" + s.title, "/personal/p/H" + s.title + ".sbc", 100)});
    return remotePlaylist(name, identity("P"), "/personal/p/playlist.jspf", entries);
}

}  // namespace

TEST(MergedPlaylistTest, StatusOfAPair) {
    struct Case {
        const char* name;
        LocalPlaylistPtr local;
        RemotePlaylistPtr remote;
        int status;
        // Expected keys in merged order. The part before the colon counts earlier items with the
        // same source id, so it is 0 throughout here. Tracks follow the local order, and one found
        // only on the watch comes ahead of them: "0:9" before "0:1".
        std::vector<std::string> trackKeys;
    } cases[] = {
        {"same",
         local("P", {{"a", "1"}, {"b", "2"}}),
         remote("P", {{"a", "1"}, {"b", "2"}}),
         SyncStatus::IN_SYNC,
         {"0:1", "0:2"}},
        {"renamed", local("Q", {{"a", "1"}}), remote("P", {{"a", "1"}}), SyncStatus::TO_UPDATE, {"0:1"}},
        {"other order",
         local("P", {{"b", "2"}, {"a", "1"}}),
         remote("P", {{"a", "1"}, {"b", "2"}}),
         SyncStatus::TO_UPDATE,
         {"0:2", "0:1"}},
        {"only on watch first",
         local("P", {{"a", "1"}}),
         remote("P", {{"a", "1"}, {"z", "9"}}),
         SyncStatus::TO_UPDATE,
         {"0:9", "0:1"}},
        {"added locally",
         local("P", {{"a", "1"}, {"n", "5"}}),
         remote("P", {{"a", "1"}}),
         SyncStatus::TO_UPDATE,
         {"0:1", "0:5"}},
        {"local file gone, on watch",
         local("P", {{"a", "1"}, {"b", "2", 1}}),
         remote("P", {{"a", "1"}, {"b", "2"}}),
         SyncStatus::TO_UPDATE,
         {"0:1", "0:2"}},
        {"local file gone, not on watch",
         local("P", {{"a", "1"}, {"b", "2", 1}}),
         remote("P", {{"a", "1"}}),
         SyncStatus::IN_SYNC,
         {"0:1", "0:2"}},
    };
    for (const Case& c : cases) {
        const auto merged = MergedPlaylist::create(c.local, c.remote);
        ASSERT_NE(merged, nullptr) << c.name;
        EXPECT_EQ(merged->getSyncStatus(), c.status) << c.name;
        std::vector<std::string> keys;
        for (const auto& t : merged->getTracks()) keys.push_back(t->getIdentity().getKey());
        EXPECT_EQ(keys, c.trackKeys) << c.name;
    }
    // A changed order belongs to the playlist alone: it is to be updated while each of its tracks
    // stays in sync.
    const auto reordered =
        MergedPlaylist::create(local("P", {{"b", "2"}, {"a", "1"}}), remote("P", {{"a", "1"}, {"b", "2"}}));
    for (const auto& t : reordered->getTracks()) EXPECT_EQ(t->getSyncStatus(), SyncStatus::IN_SYNC);
    const auto gone =
        MergedPlaylist::create(local("P", {{"a", "1"}, {"b", "2", 1}}), remote("P", {{"a", "1"}, {"b", "2"}}));
    // The vanished local file makes its track a deletion, which is what turns the playlist into an
    // update. Without the watch copy the same track has nothing to sync and the playlist stays in
    // sync.
    EXPECT_EQ(gone->getTracks()[1]->getSyncStatus(), SyncStatus::TO_DELETE);
}

TEST(MergedPlaylistTest, OneSideSizesAndRefusals) {
    const auto up = MergedPlaylist::create(local("P", {{"a", "1"}, {"b", "2", 1}}), nullptr);
    EXPECT_EQ(up->getSyncStatus(), SyncStatus::TO_UPLOAD);
    EXPECT_TRUE(up->isUploadable());
    EXPECT_FALSE(up->isDeletable());
    // Only "a" counts, with its 100; "b" has no file to send, yet doesn't stop the playlist from
    // being uploadable.
    EXPECT_EQ(up->getPendingDataSize(), 100);
    const auto nothing = MergedPlaylist::create(local("P", {{"a", "1", 1}, {"b", "2", 2}, {"c", "3", 3}}), nullptr);
    EXPECT_EQ(nothing->getSyncStatus(), SyncStatus::NOTHING_TO_SYNC);
    EXPECT_FALSE(nothing->isUploadable());
    EXPECT_EQ(nothing->getPendingDataSize(), 0);
    const auto del = MergedPlaylist::create(nullptr, remote("P", {{"a", "1"}}));
    EXPECT_EQ(del->getSyncStatus(), SyncStatus::TO_DELETE);
    // Pending size is signed: a deletion counts the 100 on the watch as negative.
    EXPECT_EQ(del->getPendingDataSize(), -100);
    EXPECT_TRUE(del->isDeletable());
    EXPECT_FALSE(del->isUploadable());
    EXPECT_EQ(del->getPlaylistId(), identity("P").uniqueIdentifier_);
    const auto same = MergedPlaylist::create(local("P", {{"a", "1"}}), remote("P", {{"a", "1"}}));
    EXPECT_EQ(same->getPendingDataSize(), 0);
    EXPECT_EQ(MergedPlaylist::create(nullptr, nullptr), nullptr);
    // Different identities refuse the merge. The differing names are not the cause, as the renamed
    // pair above merges.
    EXPECT_EQ(MergedPlaylist::create(localPlaylist("X", identity("other"), {}), remote("P", {})), nullptr);
}
