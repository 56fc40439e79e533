// The main screen's follower of the playlists loader over a real music
// context without a watch: what makes it reload, and that stop() ends it.
// (Its plans reaching the sync manager are shown against the real WebDAV
// server by the context's live sync test and music-library sync's tests.)

#include "desktop/Music/Sources/Model/KXAllPlaylistsFollower.h"

#include <gtest/gtest.h>

#include "desktop/Music/Sources/Context/KXMusicContext.h"
#include "platform/base/EventLoop.h"
#include "tests/desktop/Music/MusicContextFixture.h"

namespace {

struct Delegate : KXAllPlaylistsFollowerDelegate {
    int results = 0;
    bool handOn = true;
    bool allPlaylistsFollowerShouldHandOnPlan(KXAllPlaylistsFollower&, KXAllPlaylistsInfo&) override {
        ++results;
        return handOn;
    }
};

bool runUntil(const std::function<bool()>& done) {
    return platform::EventLoop::main().runUntil(done, std::chrono::seconds(60));
}

TEST(KXAllPlaylistsFollowerTest, EveryChangeOfTheMarksBringsANewPlanUntilStopped) {
    auto context = musictest::makeContext();
    Delegate delegate;
    KXAllPlaylistsFollower follower(context, &delegate);
    ASSERT_TRUE(runUntil([&] { return delegate.results == 1; })) << "the first plan";

    context->playlistsSelection().selectPlaylist("ticked", KXPlaylistSelectionTriggerUser);
    ASSERT_TRUE(runUntil([&] { return delegate.results == 2 && !follower.loader().isLoading(); }));
    EXPECT_FALSE(context->playlistsSyncManager().isSyncing()) << "no watch: nothing to hand on to";

    follower.stop();
    context->playlistsSelection().deselectPlaylist("ticked", KXPlaylistSelectionTriggerUser);
    EXPECT_FALSE(follower.loader().isLoading()) << "no reload once stopped";
    // A loader of its own shows the main loop went round after the change.
    struct Probe : KXAllPlaylistsLoaderDelegate {
        bool told = false;
        void allPlaylistsLoaderDidReload(KXAllPlaylistsLoader&) override { told = true; }
    } probe;
    auto loader = KXAllPlaylistsLoader::initWithContext(context);
    loader->setDelegate(&probe);
    loader->reload();
    ASSERT_TRUE(runUntil([&] { return probe.told; }));
    EXPECT_EQ(delegate.results, 2);
    context->waitForPendingWrites();
}

}  // namespace
