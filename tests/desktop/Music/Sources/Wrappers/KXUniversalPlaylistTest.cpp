// Listed tracks, error flags and the texts under a wrapped merged playlist.

#include "desktop/Music/Sources/Wrappers/KXUniversalPlaylist.h"

#include <gtest/gtest.h>

#include "tests/common/ClientCommon/Music/Engine/EngineTestData.h"

using namespace enginetest;

namespace {

// Local and remote playlists in these tests share this one identity, so a pair handed to wrap()
// stands for the same playlist on both sides.
const auto kId = identity("p");

// Builds a 60-second watch track. The "H" + title string matches the one onDisk() uses, so "A"
// here and "A" there describe the same content. Passing false for present keeps the playlist entry
// but marks its file as missing on the watch.
Music::RemoteTrackPtr onWatch(const std::string& title, bool present = true) {
    return remoteTrack(meta(title, 60), "H" + title, "/personal/f/H" + title + ".sbc", 1000, present);
}

// The computer-side counterpart of onWatch(), also 60 seconds long. A nonzero readerError stands
// for a local file that is gone; the tests below use 1 for it.
Music::LocalTrackPtr onDisk(const std::string& title, int readerError = 0) {
    return localTrack(meta(title, 60), "H" + title, 1000, readerError, "/music/" + title + ".mp3");
}

// Merges the two sides and wraps the result as verified, which is why isVerified() is expected to
// be true below. Either side may be null for a playlist that exists in one place only, and a null
// operation means that no transfer is running.
KXUniversalPlaylistPtr wrap(const Music::LocalPlaylistPtr& local, const Music::RemotePlaylistPtr& remote,
                            const KXUniversalPlaylistSyncOperationPtr& operation = nullptr) {
    return KXUniversalPlaylist::playlistWithMergedPlaylistIsVerifiedOperation(
        Music::MergedPlaylist::create(local, remote), true, operation);
}

// Keeps the order of tracks(), so comparing the result checks the order of the listing as well as
// its content.
std::vector<std::string> titles(const KXUniversalPlaylist& playlist) {
    std::vector<std::string> titles;
    for (const auto& track : playlist.tracks()) titles.push_back(track->title());
    return titles;
}

}  // namespace

TEST(KXUniversalPlaylistTest, EmptyPointerGivesNoWrapper) {
    EXPECT_EQ(KXUniversalPlaylist::playlistWithMergedPlaylistIsVerified(nullptr, true), nullptr);
}

TEST(KXUniversalPlaylistTest, ListsEveryTrackOnlyOfAPlaylistToDelete) {
    const auto remote = remotePlaylist("Watch", kId, "/personal/f/playlist.jspf",
                                       {{"a", onWatch("A")}, {"b", onWatch("B")}, {"w", onWatch("W")}});
    // With no local side the playlist is due for deletion, and its listing falls back to the watch
    // entries: three tracks of 60 seconds give the 180 expected below.
    const auto watchOnly = wrap(nullptr, remote);
    EXPECT_EQ(watchOnly->mergeStatus(), Music::SyncStatus::TO_DELETE);
    EXPECT_EQ(titles(*watchOnly), (std::vector<std::string>{"A", "B", "W"}));
    EXPECT_EQ(watchOnly->name(), "Watch");
    EXPECT_EQ(watchOnly->duration(), 180u);
    EXPECT_FALSE(watchOnly->hasLocalInstance());
    EXPECT_FALSE(watchOnly->isLocalInstanceInitialized());

    // The local side has no "w", so once both sides exist that entry drops out of the listing
    // although the watch still holds it. Name and duration follow the local side too: "Local", and
    // 2 x 60 = 120 seconds.
    const auto local = localPlaylist("Local", kId, {{"a", onDisk("A")}, {"b", onDisk("B")}});
    const auto both = wrap(local, remote);
    EXPECT_EQ(both->mergeStatus(), Music::SyncStatus::TO_UPDATE);
    EXPECT_EQ(titles(*both), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(both->name(), "Local");
    EXPECT_EQ(both->duration(), 120u);
    EXPECT_EQ(both->playlistId(), kId.uniqueIdentifier_);
    EXPECT_EQ(both->debugDescription(), "Local (" + kId.uniqueIdentifier_ + ")");
    EXPECT_TRUE(both->isLocalInstanceInitialized());
    // Compares pointers: the wrapper has to hand back the very playlist object it was built from,
    // not an equal one.
    EXPECT_EQ(both->mergedPlaylist()->getLocalPlaylist(), local);
    EXPECT_TRUE(both->isVerified());
    EXPECT_FALSE(both->isSyncing());
}

TEST(KXUniversalPlaylistTest, ErrorFlagsAndTexts) {
    // The status is empty because the "while syncing" row needs only the presence of an operation,
    // not its progress.
    const auto syncing = KXUniversalPlaylistSyncOperation::operationWithTypeOperationStatus(1, {});
    // Both entries are in the watch playlist but the file of B is missing, so one of two songs
    // counts as not transferred.
    const auto remoteAB =
        remotePlaylist("P", kId, "/personal/f/playlist.jspf", {{"a", onWatch("A")}, {"b", onWatch("B", false)}});
    const auto remoteBothMissing =
        remotePlaylist("P", kId, "/personal/f/playlist.jspf", {{"a", onWatch("A", false)}, {"b", onWatch("B", false)}});
    const auto localAB = localPlaylist("P", kId, {{"a", onDisk("A")}, {"b", onDisk("B")}});
    // One row per situation, with name printed when a check fails. An errorText of nullopt means
    // that no text is offered at all, which differs from an empty string. A running operation
    // suppresses the text but leaves the remote error flag set. A playlist without a watch side
    // reports no remote error, even though none of its tracks are on the watch. In the last row
    // the watch file is fine and only the local one is gone, yet the song still counts as not
    // transferred.
    struct Case {
        const char* name;
        Music::LocalPlaylistPtr local;
        Music::RemotePlaylistPtr remote;
        KXUniversalPlaylistSyncOperationPtr operation;
        bool localError, remoteError;
        const char* songs;
        std::optional<std::string> errorText;
    } cases[] = {
        {"one watch file missing", localAB, remoteAB, nullptr, false, true, "2 Songs", "1 Song Not Transferred"},
        {"two watch files missing", localAB, remoteBothMissing, nullptr, false, true, "2 Songs",
         "2 Songs Not Transferred"},
        {"while syncing", localAB, remoteAB, syncing, false, true, "2 Songs", std::nullopt},
        {"only on this computer", localAB, nullptr, nullptr, false, false, "2 Songs", std::nullopt},
        {"in sync", localAB,
         remotePlaylist("P", kId, "/personal/f/playlist.jspf", {{"a", onWatch("A")}, {"b", onWatch("B")}}), nullptr,
         false, false, "2 Songs", std::nullopt},
        {"one track", localPlaylist("P", kId, {{"a", onDisk("A")}}), nullptr, nullptr, false, false, "1 Song",
         std::nullopt},
        {"empty", localPlaylist("P", kId, {}), nullptr, nullptr, false, false, "0 Songs", std::nullopt},
        {"local file gone", localPlaylist("P", kId, {{"a", onDisk("A", 1)}}),
         remotePlaylist("P", kId, "/personal/f/playlist.jspf", {{"a", onWatch("A")}}), nullptr, true, false, "1 Song",
         "1 Song Not Transferred"},
    };
    for (const Case& c : cases) {
        const auto playlist = wrap(c.local, c.remote, c.operation);
        // ASSERT ends the test here, because the checks below would dereference a null wrapper.
        // They use EXPECT, so one wrong value does not hide the others.
        ASSERT_NE(playlist, nullptr) << c.name;
        EXPECT_EQ(playlist->hasLocalError(), c.localError) << c.name;
        EXPECT_EQ(playlist->hasRemoteError(), c.remoteError) << c.name;
        EXPECT_EQ(playlist->hasError(), c.localError || c.remoteError) << c.name;
        // The noun follows the count: 1 gives "1 Song", while 0 and 2 give "0 Songs" and "2
        // Songs".
        EXPECT_EQ(playlist->makeSongsInfo(), c.songs) << c.name;
        EXPECT_EQ(playlist->makeErrorText(), c.errorText) << c.name;
    }
}

TEST(KXUniversalPlaylistTest, FullInfoJoinsSongsAndDuration) {
    const auto playlist = wrap(localPlaylist("P", kId, {{"a", onDisk("A")}, {"b", onDisk("B")}}), nullptr);
    // Two tracks of 60 seconds make 120 seconds, shown as "2m" with no seconds part.
    EXPECT_EQ(playlist->makeDurationInfo(), "2m");
    EXPECT_EQ(playlist->makeFullInfo(), "2 Songs, 2m");
}

TEST(KXUniversalPlaylistTest, CountsWatchFilesWhoseLocalFileIsMissing) {
    const auto remote =
        remotePlaylist("P", kId, "/personal/f/playlist.jspf",
                       {{"a", onWatch("A")}, {"b", onWatch("B")}, {"c", onWatch("C", false)}, {"w", onWatch("W")}});
    // a: file gone here, on the watch; b: fine; c: gone on both sides; d: gone
    // here and never on the watch; w: an entry only on the watch.
    const auto local = localPlaylist(
        "P", kId, {{"a", onDisk("A", 1)}, {"b", onDisk("B")}, {"c", onDisk("C", 1)}, {"d", onDisk("D", 1)}});
    const auto playlist = wrap(local, remote);
    // Only a counts: its local entry has lost its file while the watch still has one. For c and d
    // there is no watch file to set against the loss.
    EXPECT_EQ(playlist->missingLocalFilesCount(), 1u);
    // The local A is readable here, and b, c and w have no local entry at all. A watch track
    // without a local entry is not a missing local file, so the count is 0.
    EXPECT_EQ(wrap(localPlaylist("P", kId, {{"a", onDisk("A")}}), remote)->missingLocalFilesCount(), 0u);
}
