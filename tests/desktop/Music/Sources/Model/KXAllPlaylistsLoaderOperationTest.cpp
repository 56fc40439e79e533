// The build of the playlists list and its sync plan, from snapshots made in
// memory: what is uploaded, removed, selected, cleared, held back and
// reserved for each state of the local copy, the watch copy and the marks.

#include "desktop/Music/Sources/Model/KXAllPlaylistsLoaderOperation.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/desktop/Music/Sources/Model/ModelTestData.h"

using namespace modeltest;

namespace {

// How the local copy stands beside a watch copy of tracks a and b.
enum class Disk {
    // No playlist on this computer: makeDisk gives null for it and the case loop then leaves the
    // snapshot's local list empty, which makes the "watch only" cases.
    None,
    InSync,           // a, b
    Added,            // a, b, c
    Renamed,          // a, b under another name
    Removed,          // a: b was taken out of the playlist
    OneMissing,       // a's file is not there, b
    AllMissing,       // neither file is there
    MissingAndAdded,  // a's file is not there, b, c
    Unreadable,       // a cannot be read, b
    AddedNotRead,     // a, b, c not read yet
    OnlyUsable,       // a, b without a watch copy: see Watch::None
    OnlyNotRead,      // a, b not read yet
    OnlyMissing,      // a, b without files
};
// Mine is the copy with tracks a and b. It has the id that makeDisk uses too, so a case with both
// copies gives one paired playlist, not two.
enum class Watch { None, Mine };
// Selected puts the playlist's id in the snapshot's selectedPlaylists, Deselected in
// deselectedPlaylists and None in neither, so no case carries both marks at once.
enum class Tick { None, Selected, Deselected };
// The previous result's wrapper of the playlist.
enum class Before { Nothing, SameLocal, OtherLocal };

// Builds the local playlist of a case, or null for Disk::None. The case loop calls it a second
// time for Before::OtherLocal, to get a playlist with the same tracks that is another object. A
// number beside a track is the state of its file: 1 not there, 2 cannot be read, -1 not read yet,
// and no number for a usable file.
Music::LocalPlaylistPtr makeDisk(Disk disk) {
    // Has to match the id in makeWatch: the two copies of a case pair by it.
    const std::string id = "p";
    switch (disk) {
        case Disk::None: return nullptr;
        // These two states have the same tracks and differ only in the Watch value of their rows;
        // AllMissing and OnlyMissing share a playlist in the same way.
        case Disk::InSync:
        case Disk::OnlyUsable: return diskPlaylist(id, {{"a"}, {"b"}});
        case Disk::Added: return diskPlaylist(id, {{"a"}, {"b"}, {"c"}});
        // The tracks equal the watch's, so the name alone makes this copy differ from it.
        case Disk::Renamed: return diskPlaylist(id, {{"a"}, {"b"}}, "Another name");
        case Disk::Removed: return diskPlaylist(id, {{"a"}});
        case Disk::OneMissing: return diskPlaylist(id, {{"a", 1}, {"b"}});
        case Disk::AllMissing:
        case Disk::OnlyMissing: return diskPlaylist(id, {{"a", 1}, {"b", 1}});
        case Disk::MissingAndAdded: return diskPlaylist(id, {{"a", 1}, {"b"}, {"c"}});
        // An unreadable file is not a missing one: ticked, this playlist is uploaded, while the
        // one with a missing file is held back.
        case Disk::Unreadable: return diskPlaylist(id, {{"a", 2}, {"b"}});
        case Disk::AddedNotRead: return diskPlaylist(id, {{"a"}, {"b"}, {"c", -1}});
        case Disk::OnlyNotRead: return diskPlaylist(id, {{"a", -1}, {"b", -1}});
    }
    // Reached only by a value outside the enumerators, since each case above returns.
    return nullptr;
}

Music::RemotePlaylistPtr makeWatch(Watch watch) {
    if (watch == Watch::None) return nullptr;
    return watchPlaylist("p", {"a", "b"});
}

// Compares with ==, which for the playlist pointers means the same object, not equal contents: the
// plan has to hand on the very playlist that the snapshot held. For a case without a local or
// watch copy the value looked for is null, so a null entry in the plan's list would be found as
// well.
template <class T>
bool contains(const std::vector<T>& list, const T& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// Looks by id because the build makes the wrappers itself, so a test has no pointer of its own to
// compare them with.
bool containsId(const std::vector<KXUniversalPlaylistPtr>& list, const std::string& id) {
    return std::any_of(list.begin(), list.end(), [&](const auto& playlist) { return playlist->playlistId() == id; });
}

}  // namespace

// Each row is a snapshot with one playlist, built from scratch and compared with seven expected
// answers. To add a state, give it a Disk value and a row; the loop needs no change. Every list of
// the plan is checked in each row, so a playlist that lands in one list too many fails as surely
// as one left out.
TEST(KXAllPlaylistsLoaderOperationTest, PlanOfOnePlaylist) {
    struct Case {
        const char* name;
        Disk disk;
        Watch watch;
        Tick tick;
        // The answers are not exclusive. A removed playlist, as in "in sync, unticked", is no
        // longer reserved but stays active, and "added, ticked" is both uploaded and selected. The
        // rows with a missing file show the main choice: with a tick the playlist is held back
        // instead of uploaded, with an untick it is removed, and with no mark nothing is done.
        Before before;
        // What the plan does with the playlist.
        bool upload, remove, select, reset, heldBack, reserved, active;
    } cases[] = {
        // clang-format off
        // name                                   disk                  watch          tick             before               up     del    sel    reset  held   resv   active
        {"in sync",                               Disk::InSync,         Watch::Mine,   Tick::None,       Before::Nothing,    false, false, false, false, false, true,  true},
        {"in sync, ticked: nothing to upload",    Disk::InSync,         Watch::Mine,   Tick::Selected,   Before::Nothing,    false, false, false, true,  false, true,  true},
        {"in sync, unticked",                     Disk::InSync,         Watch::Mine,   Tick::Deselected, Before::Nothing,    false, true,  false, false, false, false, true},
        {"added, first build",                    Disk::Added,          Watch::Mine,   Tick::None,       Before::Nothing,    false, false, true,  false, false, true,  true},
        {"added, ticked",                         Disk::Added,          Watch::Mine,   Tick::Selected,   Before::Nothing,    true,  false, true,  false, false, true,  true},
        {"added, seen before",                    Disk::Added,          Watch::Mine,   Tick::None,       Before::SameLocal,  false, false, false, false, false, true,  true},
        {"added, changed since",                  Disk::Added,          Watch::Mine,   Tick::None,       Before::OtherLocal, false, false, true,  false, false, true,  true},
        {"renamed",                               Disk::Renamed,        Watch::Mine,   Tick::None,       Before::Nothing,    false, false, true,  false, false, true,  true},
        {"entry taken out",                       Disk::Removed,        Watch::Mine,   Tick::None,       Before::Nothing,    false, false, true,  false, false, true,  true},
        {"entry taken out, ticked",               Disk::Removed,        Watch::Mine,   Tick::Selected,   Before::Nothing,    true,  false, true,  false, false, true,  true},
        {"unreadable file, ticked",               Disk::Unreadable,     Watch::Mine,   Tick::Selected,   Before::Nothing,    true,  false, true,  false, false, true,  true},
        {"tracks not read yet, ticked",           Disk::AddedNotRead,   Watch::Mine,   Tick::Selected,   Before::Nothing,    false, false, false, false, false, true,  true},
        // Files that are not there (a disk unplugged) never take the watch's copies away unasked.
        {"one file missing",                      Disk::OneMissing,     Watch::Mine,   Tick::None,       Before::Nothing,    false, false, false, false, false, true,  true},
        {"one file missing, changed since",       Disk::OneMissing,     Watch::Mine,   Tick::None,       Before::OtherLocal, false, false, false, false, false, true,  true},
        {"one file missing, ticked",              Disk::OneMissing,     Watch::Mine,   Tick::Selected,   Before::Nothing,    false, false, false, false, true,  true,  true},
        {"one file missing, unticked",            Disk::OneMissing,     Watch::Mine,   Tick::Deselected, Before::Nothing,    false, true,  false, false, false, false, true},
        {"every file missing",                    Disk::AllMissing,     Watch::Mine,   Tick::None,       Before::Nothing,    false, false, false, false, false, true,  true},
        {"every file missing, ticked",            Disk::AllMissing,     Watch::Mine,   Tick::Selected,   Before::Nothing,    false, false, false, false, true,  true,  true},
        {"file missing and one added",            Disk::MissingAndAdded, Watch::Mine,  Tick::None,       Before::Nothing,    false, false, false, false, false, true,  true},
        {"file missing and one added, ticked",    Disk::MissingAndAdded, Watch::Mine,  Tick::Selected,   Before::Nothing,    false, false, false, false, true,  true,  true},
        // Only on this computer.
        {"new, not ticked",                       Disk::OnlyUsable,     Watch::None,   Tick::None,       Before::Nothing,    false, false, false, false, false, false, false},
        {"new, ticked",                           Disk::OnlyUsable,     Watch::None,   Tick::Selected,   Before::Nothing,    true,  false, false, false, false, true,  true},
        {"new, ticked, not read yet",             Disk::OnlyNotRead,    Watch::None,   Tick::Selected,   Before::Nothing,    false, false, false, false, false, true,  true},
        {"new, ticked, no files",                 Disk::OnlyMissing,    Watch::None,   Tick::Selected,   Before::Nothing,    false, false, false, true,  false, false, true},
        {"new, unticked",                         Disk::OnlyUsable,     Watch::None,   Tick::Deselected, Before::Nothing,    false, false, false, true,  false, false, false},
        // Only on the watch.
        {"watch only",                            Disk::None,           Watch::Mine,   Tick::None,       Before::Nothing,    false, false, false, false, false, true,  true},
        {"watch only, unticked",                  Disk::None,           Watch::Mine,   Tick::Deselected, Before::Nothing,    false, true,  false, false, false, false, true},
        {"watch only, ticked",                    Disk::None,           Watch::Mine,   Tick::Selected,   Before::Nothing,    false, false, false, true,  false, true,  true},
        // clang-format on
    };
    // The marks, the old wrappers and the plan's map are all keyed by this full id, not by the
    // short "p" given to the helpers.
    const std::string id = playlistId("p");
    for (const Case& c : cases) {
        const auto local = makeDisk(c.disk);
        const auto remote = makeWatch(c.watch);
        std::vector<Music::LocalPlaylistPtr> locals;
        // A null must not go into the snapshot's lists, so an absent copy is left out here and
        // below.
        if (local) locals.push_back(local);
        std::vector<Music::RemotePlaylistPtr> remotes;
        if (remote) remotes.push_back(remote);
        auto snapshot = snapshotOf(locals, remotes);
        if (c.tick == Tick::Selected) snapshot.selectedPlaylists.insert(id);
        if (c.tick == Tick::Deselected) snapshot.deselectedPlaylists.insert(id);
        // Stands in for the result of an earlier build. SameLocal wraps the local object that the
        // snapshot holds, so its difference from the watch was seen before and is not selected
        // again; OtherLocal wraps another object, so the playlist counts as changed since. Compare
        // "added, seen before" (no selection) with "added, changed since" (selected).
        if (c.before != Before::Nothing) {
            const auto earlier = c.before == Before::SameLocal ? local : makeDisk(c.disk);
            snapshot.oldPlaylistsMap[id] = KXUniversalPlaylist::playlistWithMergedPlaylistIsVerified(
                Music::MergedPlaylist::create(earlier, remote), true);
            snapshot.oldActivePlaylistsOrder = {id};
        }

        const auto plan = KXAllPlaylistsLoaderOperation(snapshot).buildPlan();
        // buildPlan gives an empty value when the build is cancelled; the assertion ends the test
        // before the lines below read through it.
        ASSERT_TRUE(plan) << c.name;
        // One entry even when both copies exist: the local and the watch playlist are merged under
        // their shared id.
        ASSERT_EQ(plan->playlistsMap.size(), 1u) << c.name;
        EXPECT_EQ(contains(plan->syncParams.toUpload, local), c.upload) << c.name;
        // The count goes with the lookup above: together they say that the list holds this
        // playlist once and nothing else, or is empty.
        EXPECT_EQ(plan->syncParams.toUpload.size(), c.upload ? 1u : 0u) << c.name;
        EXPECT_EQ(contains(plan->syncParams.toDelete, remote), c.remove) << c.name;
        EXPECT_EQ(plan->syncParams.toDelete.size(), c.remove ? 1u : 0u) << c.name;
        // Selection is asked for when the two copies differ in a way that may be acted on, also if
        // the user ticked the playlist already. It is not asked for a new playlist that has no
        // watch copy, even when that one is uploaded.
        EXPECT_EQ(containsId(plan->playlistsToSelect, id), c.select) << c.name;
        // A mark is cleared once it has nothing left to do: a tick on a playlist in sync, on one
        // only on the watch or on a new one without files, and an untick of a playlist that the
        // watch does not have.
        EXPECT_EQ(containsId(plan->playlistsToResetSelection, id), c.reset) << c.name;
        EXPECT_EQ(containsId(plan->playlistsHeldBack, id), c.heldBack) << c.name;
        EXPECT_EQ(containsId(plan->reservedPlaylists, id), c.reserved) << c.name;
        EXPECT_EQ(contains(plan->activePlaylistsOrder, id), c.active) << c.name;
        // Whatever is planned, no watch copy goes while its local file is just missing, unless unticked.
        for (const auto& uploaded : plan->syncParams.toUpload) {
            EXPECT_EQ(plan->playlistsMap.at(uploaded->getId())->missingLocalFilesCount(), 0u) << c.name;
        }
    }
}

// The same unticked local playlist is built with and without the watch's data. With the data, the
// build can tell that there is no copy to remove and clears the mark. Without it a copy may still
// exist, so the mark has to stay for a later build.
TEST(KXAllPlaylistsLoaderOperationTest, UntickOfAPlaylistNotOnTheWatchIsClearedOnlyWithTheWatchsData) {
    const auto local = diskPlaylist("p", {{"a"}});
    for (const bool withDevice : {true, false}) {
        auto snapshot = snapshotOf({local}, {}, withDevice);
        snapshot.deselectedPlaylists.insert(local->getId());
        const auto plan = KXAllPlaylistsLoaderOperation(snapshot).buildPlan();
        EXPECT_EQ(containsId(plan->playlistsToResetSelection, local->getId()), withDevice) << withDevice;
        // Holds in both rounds: no watch copy is known, so there is nothing to delete even though
        // the playlist is unticked.
        EXPECT_TRUE(plan->syncParams.toDelete.empty());
        EXPECT_EQ(plan->storageInfo != nullptr, withDevice);
    }
}

// Checks when a playlist may be taken for verified, through both entry points: the local and
// remote pair, and the merged playlist made of the same pair. A playlist with a local copy is
// verified at once. One only on the watch depends on whether it comes from another computer, on
// the state of the scan and on what the watch held before the refresh.
TEST(KXAllPlaylistsLoaderOperationTest, Verification) {
    const auto local = diskPlaylist("p", {{"a"}});
    const auto mine = watchPlaylist("p", {"a"});
    // Has the same id and track as the one above and differs only in the machine it comes from,
    // which is enough to verify it before the scan is done.
    const auto fromElsewhere = watchPlaylist("p", {"a"}, "OTHER");
    using State = KXLocalPlaylistsScanState;
    struct Case {
        const char* name;
        Music::LocalPlaylistPtr local;
        Music::RemotePlaylistPtr remote;
        bool scanned;
        State state;
        // Matters while playlists are being searched for. Of the last three rows, 0 and 2 give a
        // verified playlist and 1 does not: the playlist was absent from the earlier data, so it
        // is new on the watch and its local copy may still turn up.
        int before;  // 0 no data before the refresh, 1 data without the playlist, 2 with it
        bool verified;
    } cases[] = {
        {"on this computer", local, mine, false, State::SearchingPlaylists, 1, true},
        {"nothing at all", nullptr, nullptr, true, State::NotStarted, 0, false},
        {"another computer's, while the scan runs", nullptr, fromElsewhere, false, State::SearchingPlaylists, 1, true},
        {"not scanned yet", nullptr, mine, false, State::NotStarted, 2, false},
        {"scanned, loading tracks", nullptr, mine, true, State::LoadingTracks, 1, true},
        {"scanned, idle", nullptr, mine, true, State::NotStarted, 1, true},
        {"searching, no data before the refresh", nullptr, mine, true, State::SearchingPlaylists, 0, true},
        {"searching, new on the watch", nullptr, mine, true, State::SearchingPlaylists, 1, false},
        {"searching, known before", nullptr, mine, true, State::SearchingPlaylists, 2, true},
    };
    for (const Case& c : cases) {
        // The lists stay empty because the playlists under test are passed as arguments; the
        // operation takes from the snapshot only the scan's state and the earlier watch data.
        KXAllPlaylistsSnapshot snapshot = snapshotOf({}, {});
        snapshot.isLocalPlaylistsScanned = c.scanned;
        snapshot.localPlaylistsScanState = c.state;
        // For 0 neither line applies and the field stays as snapshotOf left it. For 1 there is
        // data, but it lists no playlists, which is not the same as having none.
        if (c.before == 1) snapshot.remoteDataBeforeRefresh = deviceData({});
        if (c.before == 2) snapshot.remoteDataBeforeRefresh = deviceData({mine});
        const KXAllPlaylistsLoaderOperation operation(snapshot);
        EXPECT_EQ(operation.isPlaylistVerifiedWithLocalInstanceRemoteInstance(c.local, c.remote), c.verified) << c.name;
        EXPECT_EQ(operation.isPlaylistVerified(Music::MergedPlaylist::create(c.local, c.remote)), c.verified) << c.name;
    }
}

// Covers each tie-break in turn. The user-made playlists come first by their number, 200 before
// 100. Among the three with 200, "Zed" goes before "zed" by bytes, and the two named "Zed" go by
// id, u2 before u4. The others follow by name whatever their number.
TEST(KXAllPlaylistsLoaderOperationTest, DisplayOrder) {
    const auto userOld = diskPlaylist("u1", {{"a"}}, "Zed", Music::INTERNAL_SOURCE, 100);
    const auto userNew = diskPlaylist("u2", {{"a"}}, "Zed", Music::INTERNAL_SOURCE, 200);
    // Listed before u4 on purpose: the expected order puts u4 first, so a sort that kept the order
    // of the input would fail.
    const auto userNewB = diskPlaylist("u3", {{"a"}}, "zed", Music::INTERNAL_SOURCE, 200);
    const auto userNewC = diskPlaylist("u4", {{"a"}}, "Zed", Music::INTERNAL_SOURCE, 200);
    const auto lower = diskPlaylist("l1", {{"a"}}, "alpha");
    const auto upper = diskPlaylist("l2", {{"a"}}, "Alpha");
    const auto beta = diskPlaylist("l3", {{"a"}}, "beta");
    // Only on the watch, yet it sorts among the local playlists by name: "Beta" lands after both
    // alphas and just before "beta".
    const auto watchOnly = watchPlaylist("w", {"a"}, kMachine, "Beta");
    const auto plan = KXAllPlaylistsLoaderOperation(
                          snapshotOf({userOld, userNew, userNewB, userNewC, lower, upper, beta}, {watchOnly}))
                          .buildPlan();
    std::vector<std::string> names;
    for (const auto& playlist : plan->allPlaylists) names.push_back(playlist->playlistId());
    // Names equal but for case go by bytes ("Alpha" before "alpha"); equal names by ids.
    EXPECT_EQ(names, (std::vector<std::string>{userNew->getId(), userNewC->getId(), userNewB->getId(), userOld->getId(),
                                               upper->getId(), lower->getId(), watchOnly->getId(), beta->getId()}))
        << "user-made first, newest first";
}

// Names in any script are ordered as a person reads them, letter case and
// numbers ("2 good" before "10 best") and all.
TEST(KXAllPlaylistsLoaderOperationTest, DisplayOrderReadsNamesInEveryScript) {
    // The escapes are UTF-8 bytes. A literal is closed after an escape where the next letter could
    // be a hex digit, as the c of "clair" is: written on in one literal, it would be read as part
    // of the escape.
    const std::vector<std::string> expected = {"2 good",
                                               "10 best",
                                               "bar",
                                               "\xC3\xA9"
                                               "clair",
                                               "\xC3\x89"
                                               "t\xC3\xA9",
                                               "Mix 9",
                                               "Mix 10",
                                               "Zoo",
                                               "\xD0\xB0\xD0\xBB\xD1\x8C\xD0\xB1\xD0\xBE\xD0\xBC",
                                               "\xD0\xB1\xD0\xB0\xD1\x80\xD0\xB4",
                                               "\xD0\x92\xD0\xB5\xD1\x87\xD0\xB5\xD1\x80"};
    std::vector<Music::LocalPlaylistPtr> locals;
    // Goes from the last index to 0, so the input is the reverse of the expected order. The test
    // and the decrement are one expression because the index is unsigned: it stops after 0 instead
    // of wrapping round.
    for (std::size_t i = expected.size(); i-- > 0;)
        locals.push_back(diskPlaylist("n" + std::to_string(i), {{"a"}}, expected[i]));
    const auto plan = KXAllPlaylistsLoaderOperation(snapshotOf(locals, {})).buildPlan();
    std::vector<std::string> names;
    for (const auto& playlist : plan->allPlaylists) names.push_back(playlist->name());
    EXPECT_EQ(names, expected);
}

// Three builds in a row, each given the wrappers of the one before. Rows of the list are compared
// by identity, so a wrapper has to stay the same object while its local object, watch object and
// verdict stay the same, and has to be a new one when one of these changes.
TEST(KXAllPlaylistsLoaderOperationTest, ActivePlaylistsKeepTheirPlacesAndWrappersAreReused) {
    const auto a = watchPlaylist("a", {"x"});
    const auto b = watchPlaylist("b", {"x"});
    const auto c = watchPlaylist("c", {"x"});
    const auto newLocal = diskPlaylist("n", {{"x"}});
    auto first = snapshotOf({newLocal}, {a, b, c});
    const auto firstPlan = KXAllPlaylistsLoaderOperation(first).buildPlan();
    // The watch's playlists are active in the order in which the watch lists them. The new local
    // playlist is neither on the watch nor ticked, so it is not among them.
    EXPECT_EQ(firstPlan->activePlaylistsOrder, (std::vector<std::string>{a->getId(), b->getId(), c->getId()}));

    // The next build: the user ticked the new playlist and the watch lost b.
    auto second = snapshotOf({newLocal}, {c, a});
    second.oldPlaylistsMap = firstPlan->playlistsMap;
    // The places come from this order, not from the first plan's a, b, c. With b gone from the
    // watch and the new playlist ticked, c, a, b becomes c, a, n: the gap closes and the newcomer
    // goes last.
    second.oldActivePlaylistsOrder = {c->getId(), a->getId(), b->getId()};
    second.selectedPlaylists = {newLocal->getId()};
    const auto secondPlan = KXAllPlaylistsLoaderOperation(second).buildPlan();
    EXPECT_EQ(secondPlan->activePlaylistsOrder, (std::vector<std::string>{c->getId(), a->getId(), newLocal->getId()}));
    // Compares pointers: the wrapper itself was taken over, not rebuilt with equal contents.
    EXPECT_EQ(secondPlan->playlistsMap.at(a->getId()), firstPlan->playlistsMap.at(a->getId())) << "same objects";
    EXPECT_EQ(secondPlan->playlistsMap.at(newLocal->getId()), firstPlan->playlistsMap.at(newLocal->getId()));
    EXPECT_EQ(secondPlan->reservedPlaylists.back()->playlistId(), newLocal->getId()) << "new reservations last";

    // Another watch object for a, or another verdict, makes a new wrapper.
    auto third = snapshotOf({newLocal}, {watchPlaylist("a", {"x"}), c});
    third.oldPlaylistsMap = secondPlan->playlistsMap;
    // Takes the verdict away from playlists that are only on the watch. So c gets a new wrapper
    // although its watch object is the same, while the new local playlist is verified by its local
    // copy and keeps its wrapper.
    third.isLocalPlaylistsScanned = false;
    const auto thirdPlan = KXAllPlaylistsLoaderOperation(third).buildPlan();
    EXPECT_NE(thirdPlan->playlistsMap.at(a->getId()), secondPlan->playlistsMap.at(a->getId()));
    EXPECT_NE(thirdPlan->playlistsMap.at(c->getId()), secondPlan->playlistsMap.at(c->getId())) << "not verified now";
    EXPECT_FALSE(thirdPlan->playlistsMap.at(c->getId())->isVerified());
    EXPECT_EQ(thirdPlan->playlistsMap.at(newLocal->getId()), secondPlan->playlistsMap.at(newLocal->getId()));
}

// While a transfer runs, the playlist's wrapper carries the operation and its progress, and shows
// the watch copy as the operation reports it instead of the one in the watch's data.
TEST(KXAllPlaylistsLoaderOperationTest, PlaylistUnderTransferComesWithItsOperation) {
    const auto local = diskPlaylist("p", {{"a"}, {"b"}, {"c"}});
    // What the watch's data says, track a alone; the operation's status below is further on, with
    // a and b. The two differ so that the test can tell which one the build used.
    const auto onWatch = watchPlaylist("p", {"a"});
    const auto halfway = watchPlaylist("p", {"a", "b"});
    auto snapshot = snapshotOf({local}, {onWatch});
    snapshot.syncOperation = Music::SyncServiceOperation::createForUpload(local);
    snapshot.syncOperationStatus.currentDevicePlaylist = halfway;
    // Has to come out of the wrapper as the current track's id, so the build must copy the status
    // along with the operation.
    snapshot.syncOperationStatus.tracks.currentTrack = "0:c";
    // Even a wrapper of the previous result with the same objects is not reused.
    snapshot.oldPlaylistsMap[local->getId()] =
        KXUniversalPlaylist::playlistWithMergedPlaylistIsVerified(Music::MergedPlaylist::create(local, halfway), true);
    const auto plan = KXAllPlaylistsLoaderOperation(snapshot).buildPlan();
    const auto& playlist = plan->playlistsMap.at(local->getId());
    ASSERT_TRUE(playlist->isSyncing());
    EXPECT_TRUE(playlist->syncOperation()->isUploading());
    EXPECT_EQ(playlist->syncOperation()->currentTrackId(), std::optional<std::string>("0:c"));
    EXPECT_EQ(playlist->mergedPlaylist()->getRemotePlaylist(), halfway) << "the operation's picture of the watch";
    // The old wrapper has the same two objects and the same verdict, which elsewhere is enough for
    // reuse, but it knows nothing of the running operation.
    EXPECT_NE(playlist, snapshot.oldPlaylistsMap.at(local->getId()));
    EXPECT_EQ(plan->syncOperation, snapshot.syncOperation);
    // Made straight from the plan, without running the operation's main(): the id of the playlist
    // under transfer is found from the plan alone.
    EXPECT_EQ(KXAllPlaylistsInfo(nullptr, *plan).syncingPlaylistId(), std::optional<std::string>(local->getId()));

    // A removal carries no local playlist; one found by id still pairs.
    auto removal = snapshotOf({}, {onWatch});
    removal.syncOperation = Music::SyncServiceOperation::createForDelete(onWatch);
    removal.syncOperationStatus.currentDevicePlaylist = onWatch;
    const auto removalPlan = KXAllPlaylistsLoaderOperation(removal).buildPlan();
    EXPECT_TRUE(removalPlan->playlistsMap.at(onWatch->getId())->syncOperation()->isDeleting());
}

TEST(KXAllPlaylistsLoaderOperationTest, SameIdFromDifferentSourcesPairsOnce) {
    // The watch's copy of a library playlist reads back as a file playlist
    // with another name: it is the same playlist, listed once, by its local name.
    const auto local = diskPlaylist("p", {{"a"}, {"b"}}, "Local", Music::INTERNAL_SOURCE, 5);
    // Starts from an ordinary watch copy and changes only the source type and the path, so the id
    // still matches the local playlist while the rest of the description does not.
    Music::RemotePlaylist::Builder builder;
    builder.setFromPlaylist(watchPlaylist("p", {"a", "b"}, kMachine, "Watch"));
    builder.playlist().description().sourceType = Music::FILE_SOURCE;
    builder.playlist().setPath(WebDav::Path("/personal/p/playlist.jspf"));
    const Music::RemotePlaylistPtr remote = builder.buildRemotePlaylist();
    // A watch playlist whose file names no identity goes by its path and never takes another's place.
    const auto anonymous =
        remotePlaylist("Anon", Music::PlaylistIdentity{}, "/personal/x/playlist.jspf", {{"a", watchTrack("a", "x")}});
    // The playlist without an identity is given beside the pair to show that it gets an entry of
    // its own instead of being merged into the other.
    auto snapshot = snapshotOf({local}, {remote, anonymous});
    snapshot.selectedPlaylists = {local->getId()};
    const auto plan = KXAllPlaylistsLoaderOperation(snapshot).buildPlan();
    // Two entries from three inputs: the local and remote pair counts once, the playlist without
    // an identity once.
    ASSERT_EQ(plan->playlistsMap.size(), 2u);
    const auto& playlist = plan->playlistsMap.at(local->getId());
    EXPECT_EQ(playlist->mergedPlaylist()->getLocalPlaylist(), local);
    EXPECT_EQ(playlist->mergedPlaylist()->getRemotePlaylist(), remote);
    EXPECT_EQ(playlist->name(), "Local");
    EXPECT_EQ(plan->allPlaylists.front(), playlist) << "user-made by its local source";
    EXPECT_EQ(plan->syncParams.toUpload, (std::vector<Music::LocalPlaylistPtr>{local})) << "renamed: uploaded";
    // With no identity to build an id from, the path of the playlist's file is its key in the map.
    EXPECT_TRUE(plan->playlistsMap.count("/personal/x/playlist.jspf"));
}

// The build works on the data that was current when the snapshot was taken. Data published later
// is for a later build, so one plan never mixes two states of the watch.
TEST(KXAllPlaylistsLoaderOperationTest, WatchDataThatChangesDuringTheBuildIsNotSeen) {
    auto current = deviceData({watchPlaylist("p", {"a", "b"})});
    // The file of a is missing, so the plan should neither upload nor delete anything, as in the
    // row "one file missing" above.
    auto snapshot = snapshotOf({diskPlaylist("p", {{"a", 1}, {"b"}})}, {});
    snapshot.currentRemoteData = current;
    snapshot.deselectedPlaylists = {};
    const KXAllPlaylistsLoaderOperation operation(snapshot);
    // A weak pointer adds no owner, so it can tell whether the old data is still held after the
    // variable is given new data.
    const std::weak_ptr<const Music::DeviceData> taken = current;
    // The provider publishes new data (the watch lost the playlist) and drops the old.
    current = deviceData({});
    ASSERT_FALSE(taken.expired()) << "the snapshot holds what it read";
    const auto plan = operation.buildPlan();
    const auto& playlist = plan->playlistsMap.at(playlistId("p"));
    // Compares with the object inside the old data, not with an equal playlist, so it proves where
    // the wrapper's watch copy came from.
    EXPECT_EQ(playlist->mergedPlaylist()->getRemotePlaylist(),
              taken.lock()->getPlaylists().getPlaylistWithId(playlistId("p")));
    EXPECT_TRUE(plan->syncParams.toUpload.empty());
    EXPECT_TRUE(plan->syncParams.toDelete.empty());
}

// A build cancelled before it starts gives neither a plan nor a result. The second operation, not
// cancelled, shows that main() is what fills result(), so the null above comes from the cancel.
TEST(KXAllPlaylistsLoaderOperationTest, CancelledBuildLeavesNoResult) {
    KXAllPlaylistsLoaderOperation operation(snapshotOf({diskPlaylist("p", {{"a"}})}, {}));
    operation.cancel();
    EXPECT_FALSE(operation.buildPlan());
    operation.main();
    EXPECT_EQ(operation.result(), nullptr);

    KXAllPlaylistsLoaderOperation running(snapshotOf({diskPlaylist("p", {{"a"}})}, {}));
    running.main();
    ASSERT_NE(running.result(), nullptr);
    EXPECT_NE(running.result()->playlistWithId(playlistId("p")), nullptr);
    EXPECT_EQ(running.result()->playlistWithId(""), nullptr);
    // An unknown id gives null instead of throwing, unlike the at() that these tests use on the
    // plan's map.
    EXPECT_EQ(running.result()->playlistWithId("nothing"), nullptr);
    EXPECT_FALSE(running.result()->syncingPlaylistId());
}

TEST(KXAllPlaylistsLoaderOperationTest, AThousandPlaylists) {
    // 1,000 on each side, half of them paired; every fourth paired one has a
    // track added here, every eighth a file missing; the user ticked every
    // paired one.
    std::vector<Music::LocalPlaylistPtr> locals;
    std::vector<Music::RemotePlaylistPtr> remotes;
    std::set<std::string> ticked;
    size_t added = 0, missing = 0;
    for (int i = 0; i < 1000; ++i) {
        const std::string name = "p" + std::to_string(i);
        const bool paired = i < 500;
        std::vector<DiskEntry> entries{{"a"}, {"b"}};
        // The check for 8 has to come first, since multiples of 8 are multiples of 4 too. Below
        // 500 there are 125 multiples of 4: 63 of them are multiples of 8 and lose a file, the
        // other 62 gain a track, and no playlist is in both groups.
        if (paired && i % 8 == 0)
            entries[0].readerError = 1, ++missing;
        else if (paired && i % 4 == 0)
            entries.push_back({"c"}), ++added;
        locals.push_back(diskPlaylist(paired ? name : "local" + name, entries));
        // The watch copy has a and b in every case, so a paired playlist differs from it only
        // through the change made above.
        remotes.push_back(watchPlaylist(paired ? name : "watch" + name, {"a", "b"}));
        if (paired) ticked.insert(locals.back()->getId());
    }
    auto snapshot = snapshotOf(locals, remotes);
    snapshot.selectedPlaylists = ticked;
    const auto plan = KXAllPlaylistsLoaderOperation(snapshot).buildPlan();
    // 500 pairs, 500 playlists only here and 500 only on the watch.
    EXPECT_EQ(plan->playlistsMap.size(), 1500u);
    EXPECT_EQ(plan->allPlaylists.size(), 1500u);
    EXPECT_EQ(plan->activePlaylistsOrder.size(), 1000u) << "every watch playlist";
    EXPECT_EQ(plan->syncParams.toUpload.size(), added);
    EXPECT_EQ(plan->playlistsHeldBack.size(), missing);
    // 500 ticks less 62 uploads and 63 held back leaves 375 playlists with nothing to transfer.
    EXPECT_EQ(plan->playlistsToResetSelection.size(), 500u - added - missing) << "the ticks of playlists in sync";
    // Checks the whole list with the comparison that the build sorts by, so it tests the sort
    // itself and not which order is wanted; DisplayOrder does that.
    EXPECT_TRUE(std::is_sorted(plan->allPlaylists.begin(), plan->allPlaylists.end(),
                               KXAllPlaylistsLoaderOperation::comesBefore));
}
