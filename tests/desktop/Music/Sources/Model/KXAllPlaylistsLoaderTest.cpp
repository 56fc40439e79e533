// The loader's builds on its queue and their delivery on the main loop.

#include "desktop/Music/Sources/Model/KXAllPlaylistsLoader.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/base/EventLoop.h"
#include "tests/desktop/Music/Sources/Model/ModelTestData.h"

using namespace modeltest;

namespace {

// Keeps what the loader shows at the moment of each call, because both values may change with the
// next reload. The results are held by shared pointers and stay valid after the loader has moved
// on.
struct Delegate : KXAllPlaylistsLoaderDelegate {
    std::vector<KXAllPlaylistsInfoPtr> results;
    std::vector<bool> loadingWhenTold;
    void allPlaylistsLoaderDidReload(KXAllPlaylistsLoader& loader) override {
        results.push_back(loader.currentResult());
        loadingWhenTold.push_back(loader.isLoading());
    }
};

// Builds of the snapshots in SNAPSHOTS, one per reload, each remembered in MADE.
KXAllPlaylistsLoader::OperationFactory factoryOf(std::vector<KXAllPlaylistsSnapshot> snapshots,
                                                 std::vector<std::weak_ptr<KXAllPlaylistsLoaderOperation>>& made,
                                                 std::vector<KXAllPlaylistsInfoPtr>* previous = nullptr) {
    // The number of operations made so far picks the snapshot, so the first reload gets the first
    // one. A reload more than there are snapshots makes at() throw. The function keeps a reference
    // to MADE, which therefore has to outlive the loader.
    return [snapshots = std::move(snapshots), &made, previous](const KXAllPlaylistsInfoPtr& previousResult) {
        if (previous) previous->push_back(previousResult);
        auto operation = std::make_shared<KXAllPlaylistsLoaderOperation>(snapshots.at(made.size()));
        made.push_back(operation);
        return operation;
    };
}

// True once nobody owns any of the operations, that is, the queue and the loader have let go of
// them. MADE holds weak pointers so that the test does not keep them alive itself.
bool allGone(const std::vector<std::weak_ptr<KXAllPlaylistsLoaderOperation>>& made) {
    for (const auto& operation : made)
        if (!operation.expired()) return false;
    return true;
}

}  // namespace

TEST(KXAllPlaylistsLoaderTest, DeliversEachReloadOnTheMainLoop) {
    std::vector<std::weak_ptr<KXAllPlaylistsLoaderOperation>> made;
    std::vector<KXAllPlaylistsInfoPtr> previous;
    const auto first = snapshotOf({diskPlaylist("a", {{"x"}})}, {});
    const auto second = snapshotOf({diskPlaylist("b", {{"x"}})}, {});
    auto loader = KXAllPlaylistsLoader::create(factoryOf({first, second}, made, &previous));
    Delegate delegate;
    loader->setDelegate(&delegate);
    EXPECT_FALSE(loader->isLoading());

    loader->reload();
    EXPECT_TRUE(loader->isLoading());
    EXPECT_TRUE(delegate.results.empty()) << "never inside reload()";
    // The delivery needs the main loop to run, and it runs only inside this call; the wait ends at
    // the delivery or after 60 seconds.
    ASSERT_TRUE(
        platform::EventLoop::main().runUntil([&] { return !delegate.results.empty(); }, std::chrono::seconds(60)));
    EXPECT_FALSE(loader->isLoading());
    // The loader has to leave its loading state before it tells the delegate, or a delegate that
    // asks would see a reload still running.
    EXPECT_EQ(delegate.loadingWhenTold, std::vector<bool>{false});
    ASSERT_NE(loader->currentResult(), nullptr);
    EXPECT_NE(loader->currentResult()->playlistWithId(playlistId("a")), nullptr);

    loader->reload();
    ASSERT_TRUE(
        platform::EventLoop::main().runUntil([&] { return delegate.results.size() == 2; }, std::chrono::seconds(60)));
    EXPECT_EQ(previous, (std::vector<KXAllPlaylistsInfoPtr>{nullptr, delegate.results[0]}))
        << "the last result goes in";
    EXPECT_NE(loader->currentResult()->playlistWithId(playlistId("b")), nullptr);
}

// Five reloads follow each other without the main loop running between them, so a delivery of an
// older build can only wait in the loop, and has to be refused when its turn comes.
TEST(KXAllPlaylistsLoaderTest, OnlyTheNewestOfSeveralReloadsIsDelivered) {
    std::vector<KXAllPlaylistsSnapshot> snapshots;
    for (int i = 0; i < 5; ++i) {
        std::vector<Music::LocalPlaylistPtr> playlists;
        for (int p = 0; p < 200; ++p)
            playlists.push_back(diskPlaylist("r" + std::to_string(i) + "-" + std::to_string(p), {{"x"}, {"y"}}));
        snapshots.push_back(snapshotOf(playlists, {}));
    }
    std::vector<std::weak_ptr<KXAllPlaylistsLoaderOperation>> made;
    auto loader = KXAllPlaylistsLoader::create(factoryOf(snapshots, made));
    Delegate delegate;
    loader->setDelegate(&delegate);
    for (int i = 0; i < 5; ++i) loader->reload();
    // Every build ran or was dropped, and every delivery was made or refused.
    ASSERT_TRUE(platform::EventLoop::main().runUntil([&] { return allGone(made) && !delegate.results.empty(); },
                                                     std::chrono::seconds(60)));
    // Counted only after all five operations are gone, so a late second delivery would have shown.
    // The playlist names carry the reload's number: r4 is the last, r3 the one before it.
    ASSERT_EQ(delegate.results.size(), 1u);
    EXPECT_NE(delegate.results[0]->playlistWithId(playlistId("r4-0")), nullptr);
    EXPECT_EQ(delegate.results[0]->playlistWithId(playlistId("r3-0")), nullptr);
}

// Covers two ways to give up a build: cancel() on a living loader, and dropping the loader while
// its build is pending.
TEST(KXAllPlaylistsLoaderTest, CancelAndReleaseDeliverNothing) {
    std::vector<std::weak_ptr<KXAllPlaylistsLoaderOperation>> made;
    const auto snapshot = snapshotOf({diskPlaylist("a", {{"x"}})}, {});
    auto loader = KXAllPlaylistsLoader::create(factoryOf({snapshot, snapshot}, made));
    Delegate delegate;
    loader->setDelegate(&delegate);
    loader->reload();
    loader->cancel();
    EXPECT_FALSE(loader->isLoading());
    loader->reload();
    loader.reset();
    // With no delivery to wait for, the end of both operations is the sign that a delivery would
    // have had its chance.
    ASSERT_TRUE(platform::EventLoop::main().runUntil([&] { return allGone(made); }, std::chrono::seconds(60)));
    EXPECT_TRUE(delegate.results.empty());
}
