// The build of the playlists list and its sync plan, from snapshots made in
// memory: what is uploaded, removed, selected, cleared, held back and
// reserved for each state of the local copy, the watch copy and the marks.

#include "desktop/Music/Sources/Model/KXAllPlaylistsLoaderOperation.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/desktop/Music/Model/ModelTestData.h"

using namespace modeltest;

namespace {

// How the local copy stands beside a watch copy of tracks a and b.
enum class Disk {
    // In makeDisk() the number beside a track gives its state: none for a usable file, 1 for a
    // missing one, 2 for an unreadable one, -1 for one not read yet.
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
// Mine is a copy with tracks a and b, the state the Disk values are measured against.
enum class Watch { None, Mine };
// None puts the id in neither set of the snapshot, the other two put it in one of them, so no row
// has a playlist marked both ways.
enum class Tick { None, Selected, Deselected };
// The previous result's wrapper of the playlist.
enum class Before { Nothing, SameLocal, OtherLocal };

// Null for Disk::None, which the test turns into an empty list of local playlists. The others
// share the id p with the watch copy, so that the two sides are merged into one playlist.
Music::LocalPlaylistPtr makeDisk(Disk disk) {
    const std::string id = "p";
    switch (disk) {
        case Disk::None: return nullptr;
        case Disk::InSync:
        // Same content as InSync; the rows differ in whether a watch copy stands beside it.
        case Disk::OnlyUsable: return diskPlaylist(id, {{"a"}, {"b"}});
        case Disk::Added: return diskPlaylist(id, {{"a"}, {"b"}, {"c"}});
        case Disk::Renamed: return diskPlaylist(id, {{"a"}, {"b"}}, "Another name");
        case Disk::Removed: return diskPlaylist(id, {{"a"}});
        case Disk::OneMissing: return diskPlaylist(id, {{"a", 1}, {"b"}});
        case Disk::AllMissing:
        case Disk::OnlyMissing: return diskPlaylist(id, {{"a", 1}, {"b", 1}});
        case Disk::MissingAndAdded: return diskPlaylist(id, {{"a", 1}, {"b"}, {"c"}});
        case Disk::Unreadable: return diskPlaylist(id, {{"a", 2}, {"b"}});
        case Disk::AddedNotRead: return diskPlaylist(id, {{"a"}, {"b"}, {"c", -1}});
        case Disk::OnlyNotRead: return diskPlaylist(id, {{"a", -1}, {"b", -1}});
    }
    // No enumerator gets here. The return keeps a value outside the enum from running off the end
    // of a function that must return something.
    return nullptr;
}

Music::RemotePlaylistPtr makeWatch(Watch watch) {
    if (watch == Watch::None) return nullptr;
    return watchPlaylist("p", {"a", "b"});
}

// Compares with ==. For the playlist pointers that means the same object, so the plan has to hand
// on the very playlist the snapshot was given; for ids it means equal text.
template <class T>
bool contains(const std::vector<T>& list, const T& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// Goes by id because the build makes these wrappers itself, so the test has no pointer of its own
// to compare with.
bool containsId(const std::vector<KXUniversalPlaylistPtr>& list, const std::string& id) {
    return std::any_of(list.begin(), list.end(), [&](const auto& playlist) { return playlist->playlistId() == id; });
}

}  // namespace

// Runs one playlist through the build per row and checks which lists of the plan it lands in. Take
// "added, ticked": the disk has a, b, c, the watch a, b, and the id is in selectedPlaylists, so
// the plan uploads the local copy and keeps it selected, reserved and active. Without the tick the
// same disk state is put up for selection but not uploaded yet.
TEST(KXAllPlaylistsLoaderOperationTest, PlanOfOnePlaylist) {
    struct Case {
        const char* name;
        Disk disk;
        Watch watch;
        Tick tick;
        Before before;
        // What the plan does with the playlist.
        bool upload, remove, select, reset, heldBack, reserved, active;
    } cases[] = {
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
    };
    // The marks, the earlier map and the checks below use this id, so playlistId() must agree with
    // what diskPlaylist() and watchPlaylist() make of the same p.
    const std::string id = playlistId("p");
    for (const Case& c : cases) {
        const auto local = makeDisk(c.disk);
        const auto remote = makeWatch(c.watch);
        std::vector<Music::LocalPlaylistPtr> locals;
        // A side that is absent gives an empty list, not a list with a null in it.
        if (local) locals.push_back(local);
        std::vector<Music::RemotePlaylistPtr> remotes;
        if (remote) remotes.push_back(remote);
        auto snapshot = snapshotOf(locals, remotes);
        if (c.tick == Tick::Selected) snapshot.selectedPlaylists.insert(id);
        if (c.tick == Tick::Deselected) snapshot.deselectedPlaylists.insert(id);
        // Before::Nothing leaves the snapshot without an earlier wrapper, as on a first build.
        // Otherwise the playlist is put into both the earlier map and the earlier active order.
        if (c.before != Before::Nothing) {
            // SameLocal reuses the very object, OtherLocal builds a second one from the same
            // recipe. So "added, seen before" and "added, changed since" differ in nothing but the
            // object, and the second alone is selected again: a new object counts as a change,
            // whatever its tracks.
            const auto earlier = c.before == Before::SameLocal ? local : makeDisk(c.disk);
            // Merged with the same watch copy as now, so that the local side is the one thing that
            // can have changed.
            snapshot.oldPlaylistsMap[id] = KXUniversalPlaylist::playlistWithMergedPlaylistIsVerified(
                Music::MergedPlaylist::create(earlier, remote), true);
            snapshot.oldActivePlaylistsOrder = {id};
        }

        // The build runs to its end within this call, so no event loop is needed.
        const auto plan = KXAllPlaylistsLoaderOperation(snapshot).buildPlan();
        // A failing ASSERT ends the whole table, as the lines below use the plan; a failing EXPECT
        // lets the later rows run. The name in the message tells which row it was.
        ASSERT_TRUE(plan) << c.name;
        // One entry even where both a local and a watch copy went in: they are merged by id.
        ASSERT_EQ(plan->playlistsMap.size(), 1u) << c.name;
        // Where the row has no local copy this looks for a null, which must not be in the list
        // either.
        EXPECT_EQ(contains(plan->syncParams.toUpload, local), c.upload) << c.name;
        // The size rules out a duplicate or a stranger beside the playlist found above.
        EXPECT_EQ(plan->syncParams.toUpload.size(), c.upload ? 1u : 0u) << c.name;
        EXPECT_EQ(contains(plan->syncParams.toDelete, remote), c.remove) << c.name;
        EXPECT_EQ(plan->syncParams.toDelete.size(), c.remove ? 1u : 0u) << c.name;
        EXPECT_EQ(containsId(plan->playlistsToSelect, id), c.select) << c.name;
        EXPECT_EQ(containsId(plan->playlistsToResetSelection, id), c.reset) << c.name;
        EXPECT_EQ(containsId(plan->playlistsHeldBack, id), c.heldBack) << c.name;
        EXPECT_EQ(containsId(plan->reservedPlaylists, id), c.reserved) << c.name;
        EXPECT_EQ(contains(plan->activePlaylistsOrder, id), c.active) << c.name;
        // Whatever is planned, no watch copy goes while its local file is just missing, unless unticked.
        for (const auto& uploaded : plan->syncParams.toUpload) {
            // Looked up in the map because toUpload holds local playlists, while the count is
            // asked of the merged one. An unreadable file does not count as missing: "unreadable
            // file, ticked" is uploaded and must give 0 here.
            EXPECT_EQ(plan->playlistsMap.at(uploaded->getId())->missingLocalFilesCount(), 0u) << c.name;
        }
    }
}
