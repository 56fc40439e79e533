// A build that takes over what did not change since the previous result gives
// the result a build from scratch gives, across a change of each source (the
// marks, the playlists on this computer and their scan, the watch's data, the
// running transfer, what the settings change), then again unchanged; and a
// reload of an unchanged music context delivers its previous result again.

#include "desktop/Music/Sources/Model/KXAllPlaylistsSources.h"

#include <gtest/gtest.h>

#include <functional>

#include "desktop/Music/Sources/Context/KXMusicContext.h"
#include "desktop/Music/Sources/Model/KXAllPlaylistsLoader.h"
#include "platform/base/EventLoop.h"
#include "tests/desktop/Music/Sources/Model/ModelTestData.h"
#include "tests/desktop/Music/Sources/MusicContextFixture.h"

using namespace modeltest;

namespace {

using Reuse = KXAllPlaylistsLoaderOperation::Reuse;

// On this computer: a (as on the watch), b (ticked, not on the watch), c
// (changed since it went on the watch), e (under transfer, half on the
// watch). On the watch: a, c, d (unticked), e's first track.
KXAllPlaylistsSnapshot makeFirstState() {
    const auto e = diskPlaylist("e", {{"a"}, {"b"}, {"c"}});
    auto snapshot = snapshotOf(
        {diskPlaylist("a", {{"a"}, {"b"}}), diskPlaylist("b", {{"a"}}), diskPlaylist("c", {{"a"}, {"b"}, {"c"}}), e},
        {watchPlaylist("a", {"a", "b"}), watchPlaylist("c", {"a", "b"}), watchPlaylist("d", {"a"}),
         watchPlaylist("e", {"a"})});
    snapshot.selectedPlaylists = {playlistId("b"), playlistId("e")};
    snapshot.deselectedPlaylists = {playlistId("d")};
    snapshot.syncOperation = Music::SyncServiceOperation::createForUpload(e);
    snapshot.syncOperationStatus.currentDevicePlaylist = watchPlaylist("e", {"a"});
    snapshot.syncOperationStatus.tracks.currentTrack = "0:b";
    snapshot.syncOperationStatus.tracks.waitingTracks = {"0:c"};
    return snapshot;
}

// Made once: the cases change copies of it, the rest keeps its objects.
const KXAllPlaylistsSnapshot& firstState() {
    static const KXAllPlaylistsSnapshot state = makeFirstState();
    return state;
}

KXAllPlaylistsInfoPtr build(const KXAllPlaylistsSnapshot& snapshot, Reuse* reuse = nullptr) {
    KXAllPlaylistsLoaderOperation operation(snapshot);
    operation.main();
    if (reuse) *reuse = operation.reuse();
    return operation.result();
}

// SNAPSHOT after PREVIOUS: its wrappers and order, and with TAKEOVER the
// result itself to take over from.
KXAllPlaylistsSnapshot after(KXAllPlaylistsSnapshot snapshot, const KXAllPlaylistsInfoPtr& previous, bool takeOver) {
    snapshot.oldPlaylistsMap = previous->playlistsMap();
    snapshot.oldActivePlaylistsOrder = previous->activePlaylistsOrder();
    snapshot.previousResult = takeOver ? previous : nullptr;
    return snapshot;
}

// Two wrappers of one playlist made from the same: the local and watch
// objects, the verdict and the picture of the transfer.
bool madeFromTheSame(const KXUniversalPlaylist& a, const KXUniversalPlaylist& b) {
    const auto &ma = *a.mergedPlaylist(), &mb = *b.mergedPlaylist();
    if (a.playlistId() != b.playlistId() || ma.getLocalPlaylist() != mb.getLocalPlaylist() ||
        ma.getRemotePlaylist() != mb.getRemotePlaylist() || a.isVerified() != b.isVerified() ||
        a.isSyncing() != b.isSyncing())
        return false;
    if (!a.isSyncing()) return true;
    const auto &oa = *a.syncOperation(), &ob = *b.syncOperation();
    return oa.operationType() == ob.operationType() && oa.currentTrackId() == ob.currentTrackId() &&
           oa.waitingTracks() == ob.waitingTracks();
}

// A is B's very object where a build from scratch took B over from BEFORE
// (rows are compared by identity); otherwise it is made from the same. The
// playlist under transfer is never taken over from scratch, and may be by a
// build that saw no change of it.
bool sameWrapper(const KXUniversalPlaylistPtr& a, const KXUniversalPlaylistPtr& b, const KXAllPlaylistsPlan& before) {
    if (a == b) return true;
    if (!a || !b || !madeFromTheSame(*a, *b)) return false;
    const auto old = before.playlistsMap.find(b->playlistId());
    return b->isSyncing() || old == before.playlistsMap.end() || old->second != b;
}

void expectSameWrappers(const std::vector<KXUniversalPlaylistPtr>& a, const std::vector<KXUniversalPlaylistPtr>& b,
                        const KXAllPlaylistsPlan& before, const char* what) {
    ASSERT_EQ(a.size(), b.size()) << what;
    for (size_t i = 0; i < a.size(); ++i)
        EXPECT_TRUE(sameWrapper(a[i], b[i], before)) << what << " " << i << ": " << a[i]->playlistId();
}

// A and B, two plans built after BEFORE, are the same.
void expectSamePlan(const KXAllPlaylistsPlan& a, const KXAllPlaylistsPlan& b, const KXAllPlaylistsPlan& before) {
    std::vector<KXUniversalPlaylistPtr> mapA, mapB;
    for (const auto& [id, playlist] : a.playlistsMap) mapA.push_back(playlist);
    for (const auto& [id, playlist] : b.playlistsMap) mapB.push_back(playlist);
    expectSameWrappers(mapA, mapB, before, "playlistsMap");
    expectSameWrappers(a.allPlaylists, b.allPlaylists, before, "allPlaylists");
    EXPECT_EQ(a.activePlaylistsOrder, b.activePlaylistsOrder);
    expectSameWrappers(a.reservedPlaylists, b.reservedPlaylists, before, "reservedPlaylists");
    expectSameWrappers(a.playlistsToSelect, b.playlistsToSelect, before, "playlistsToSelect");
    expectSameWrappers(a.playlistsToResetSelection, b.playlistsToResetSelection, before, "playlistsToResetSelection");
    expectSameWrappers(a.playlistsHeldBack, b.playlistsHeldBack, before, "playlistsHeldBack");
    EXPECT_EQ(a.syncParams, b.syncParams);
    EXPECT_EQ(a.storageInfo, b.storageInfo);
    EXPECT_EQ(a.syncOperation, b.syncOperation);
    EXPECT_TRUE(a.sources == b.sources);
}

struct Change {
    const char* name;
    std::function<void(KXAllPlaylistsSnapshot&)> apply;
    Reuse expected;  // what the build after the change takes over
};

void removeLocal(KXAllPlaylistsSnapshot& s, const std::string& id) { s.localPlaylists.removePlaylist(playlistId(id)); }

const std::vector<Change>& changes() {
    static const std::vector<Change> all = {
        // Nothing: the plan less the marks to set (c's), then the result itself.
        {"nothing", [](auto&) {}, Reuse::Plan},
        {"transfer: the next track",
         [](auto& s) {
             s.syncOperationStatus.tracks = {{}, "0:c"};
         },
         Reuse::Wrappers},
        {"transfer: the watch's copy grew",
         [](auto& s) {
             s.syncOperationStatus.currentDevicePlaylist = watchPlaylist("e", {"a", "b"});
         },
         Reuse::Wrappers},
        {"transfer: its progress alone", [](auto& s) { s.syncOperationStatus.progress = {}; }, Reuse::Plan},
        {"transfer: ended",
         [](auto& s) {
             s.syncOperation = nullptr;
             s.syncOperationStatus = {};
         },
         Reuse::Nothing},
        {"transfer: another one",
         [](auto& s) {
             s.syncOperation =
                 Music::SyncServiceOperation::createForUpload(s.localPlaylists.getPlaylistWithId(playlistId("b")));
         },
         Reuse::Nothing},
        {"marks: a tick", [](auto& s) { s.selectedPlaylists.insert(playlistId("c")); }, Reuse::Nothing},
        {"marks: an untick", [](auto& s) { s.deselectedPlaylists.insert(playlistId("a")); }, Reuse::Nothing},
        {"marks: a tick cleared", [](auto& s) { s.selectedPlaylists.erase(playlistId("b")); }, Reuse::Nothing},
        {"library: a playlist added", [](auto& s) { s.localPlaylists.insertPlaylist(diskPlaylist("f", {{"a"}})); },
         Reuse::Nothing},
        {"library: a playlist changed",
         [](auto& s) {
             s.localPlaylists.insertPlaylist(diskPlaylist("a", {{"a"}, {"b"}, {"c"}}));
         },
         Reuse::Nothing},
        {"library: a playlist read again, unchanged",
         [](auto& s) {
             s.localPlaylists.insertPlaylist(diskPlaylist("c", {{"a"}, {"b"}, {"c"}}));
         },
         Reuse::Nothing},
        {"library: a playlist gone", [](auto& s) { removeLocal(s, "b"); }, Reuse::Nothing},
        {"library: a track's file gone",
         [](auto& s) {
             s.localPlaylists.insertPlaylist(diskPlaylist("c", {{"a", 1}, {"b"}, {"c"}}));
         },
         Reuse::Nothing},
        {"watch: a playlist gone",
         [](auto& s) {
             s.currentRemoteData = deviceData(
                 {watchPlaylist("a", {"a", "b"}), watchPlaylist("c", {"a", "b"}), watchPlaylist("e", {"a"})});
         },
         Reuse::Nothing},
        {"watch: the same playlists read again",
         [](auto& s) {
             Music::RemotePlaylistsCollection same = s.currentRemoteData->getPlaylists();
             s.currentRemoteData = Music::DeviceData::create(same, s.currentRemoteData->getStorageInfo());
         },
         Reuse::Nothing},
        {"watch: gone", [](auto& s) { s.currentRemoteData = nullptr; }, Reuse::Nothing},
        {"watch: a refresh running",
         [](auto& s) {
             s.remoteDataBeforeRefresh = deviceData({watchPlaylist("a", {"a", "b"})});
             s.localPlaylistsScanState = KXLocalPlaylistsScanState::SearchingPlaylists;
         },
         Reuse::Nothing},
        {"settings: other music folders (the scan starts over)",
         [](auto& s) {
             s.localPlaylists = {};
             s.isLocalPlaylistsScanned = false;
             s.localPlaylistsScanState = KXLocalPlaylistsScanState::SearchingPlaylists;
         },
         Reuse::Nothing},
        {"settings: another machine's playlists", [](auto& s) { s.machineId = "OTHER"; }, Reuse::Nothing},
    };
    return all;
}

TEST(KXAllPlaylistsSourcesTest, ABuildTakingOverThePreviousResultGivesWhatABuildFromScratchGives) {
    for (const auto& change : changes()) {
        SCOPED_TRACE(change.name);
        const auto first = build(firstState());
        ASSERT_TRUE(first);
        ASSERT_FALSE(first->playlistsToSelect().empty()) << "c is selected automatically";
        auto changed = firstState();
        change.apply(changed);

        Reuse reuse = Reuse::Nothing;
        const auto taken = build(after(changed, first, true), &reuse);
        const auto fromScratch = build(after(changed, first, false));
        ASSERT_TRUE(taken && fromScratch);
        EXPECT_EQ(reuse, change.expected);
        expectSamePlan(taken->plan(), fromScratch->plan(), first->plan());

        // Reloaded again, unchanged: the result itself, or its plan less the marks it asked to set.
        const auto again = build(after(changed, taken, true), &reuse);
        const auto againFromScratch = build(after(changed, taken, false));
        ASSERT_TRUE(again && againFromScratch);
        expectSamePlan(again->plan(), againFromScratch->plan(), taken->plan());
        EXPECT_EQ(reuse, taken->playlistsToSelect().empty() ? Reuse::Result : Reuse::Plan);
        if (reuse == Reuse::Result) {
            EXPECT_EQ(again, taken);
        }
    }
}

TEST(KXAllPlaylistsSourcesTest, AReloadOfAnUnchangedContextDeliversItsPreviousResultAgain) {
    auto context = musictest::makeContext();
    context->playlistsSelection().selectPlaylist("up", KXPlaylistSelectionTriggerUser);
    struct Delegate : KXAllPlaylistsLoaderDelegate {
        std::vector<KXAllPlaylistsInfoPtr> results;
        void allPlaylistsLoaderDidReload(KXAllPlaylistsLoader& loader) override {
            results.push_back(loader.currentResult());
        }
    } delegate;
    auto loader = KXAllPlaylistsLoader::initWithContext(context);
    loader->setDelegate(&delegate);
    const auto reloaded = [&](size_t count) {
        loader->reload();
        return platform::EventLoop::main().runUntil([&] { return delegate.results.size() == count; },
                                                    std::chrono::seconds(30));
    };
    ASSERT_TRUE(reloaded(1));
    ASSERT_TRUE(reloaded(2));
    ASSERT_TRUE(delegate.results[0]);
    EXPECT_EQ(delegate.results[1], delegate.results[0]);

    context->playlistsSelection().deselectPlaylist("down", KXPlaylistSelectionTriggerUser);
    ASSERT_TRUE(reloaded(3));
    EXPECT_NE(delegate.results[2], delegate.results[1]) << "the marks changed";
    EXPECT_EQ(delegate.results[2]->plan().sources.deselectedPlaylists, std::set<std::string>{"down"});
    context->waitForPendingWrites();
}

}  // namespace
