// The main screen's follower of the playlists loader over a real music
// context: what makes it reload and that stop() ends it (without a watch),
// and, against the real WebDAV server as the watch and the web API stand-in,
// that a result built for marks that changed before it arrived reaches
// neither the watch nor the marks.
//
// The program runs in a network namespace of its own (loopback only).

#include "desktop/Music/Sources/Model/KXAllPlaylistsFollower.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "desktop/Music/Sources/Context/KXMusicContext.h"
#include "platform/base/EventLoop.h"
#include "platform/base/TaskQueue.h"
#include "tests/common/ClientCommon/Music/Engine/WatchFolder.h"
#include "tests/desktop/Music/Sources/MusicContextFixture.h"
#include "tests/desktop/Music/Sources/MusicLiveTestSupport.h"

namespace {

struct Delegate : KXAllPlaylistsFollowerDelegate {
    int results = 0;
    bool handOn = true;
    KXAllPlaylistsInfoPtr last;  // the last result heard
    bool allPlaylistsFollowerShouldHandOnPlan(KXAllPlaylistsFollower& follower, KXAllPlaylistsInfo&) override {
        ++results;
        last = follower.loader().currentResult();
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

// The M3U playlists of this computer, and the tones each lists.
const std::map<std::string, std::vector<std::string>> kPlaylists = {{"Dropped", {"a"}}, {"Ticked", {"b"}}};

class KXAllPlaylistsFollowerLiveTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { peers_ = musiclivetest::LivePeers::start({.names = {"a", "b"}}); }
    static void TearDownTestSuite() { peers_.reset(); }

    // A signed-in context bound to the watch, its data and this computer's
    // playlists read.
    void SetUp() override {
        if (!peers_->beginTest()) return;
        peers_->signIn("follower-access", "follower-refresh");
        const std::string root = testsupport::makeTempDir("follower");
        const std::string music = musiclivetest::LivePeers::musicFolderIn(root);
        peers_->writePlaylists(music, kPlaylists);
        context_ = musictest::makeContext(musiclivetest::contextOptions(*peers_->site), root + "/settings.plist");
        musiclivetest::pointAt(context_->settings(), music, *peers_->server);
        ASSERT_NO_FATAL_FAILURE(musiclivetest::signIn(context_, "follower-access", "follower-refresh"));
        context_->refreshManager().refreshWithType(KXMusicRefreshTypeFull);
        ASSERT_TRUE(platform::EventLoop::main().runUntil(
            [&] {
                return !context_->refreshManager().isRefreshing() && context_->deviceDataProvider().currentData() &&
                       context_->localPlaylistsManager().playlists().size() == kPlaylists.size();
            },
            std::chrono::minutes(3)));
    }
    void TearDown() override { musiclivetest::closeContext(context_); }

    std::string idOf(const std::string& name) const {
        for (const auto& [id, playlist] : context_->localPlaylistsManager().playlists())
            if (playlist->getName() == name) return id;
        ADD_FAILURE() << "no playlist " << name;
        return name;
    }

    static inline std::unique_ptr<musiclivetest::LivePeers> peers_;
    std::shared_ptr<KXMusicContext> context_;
};

std::vector<std::string> idsOf(const std::vector<KXUniversalPlaylistPtr>& playlists) {
    std::vector<std::string> ids;
    for (const auto& playlist : playlists) ids.push_back(playlist->playlistId());
    return ids;
}
std::vector<std::string> uploadsOf(const KXAllPlaylistsInfo& result) {
    std::vector<std::string> ids;
    for (const auto& playlist : result.syncParams().toUpload) ids.push_back(playlist->getId());
    return ids;
}

// A build takes the marks ("Dropped" ticked; "Ticked" unticked while not on
// the watch) and finishes; before its result arrives on the main loop the
// marks change (the watch full: "Dropped"'s tick dropped; the person ticks
// "Ticked" again). That result is dropped unseen: its upload of "Dropped"
// never starts and its clearing of "Ticked"'s mark is never applied; the
// reload it asks for uploads "Ticked".
TEST_F(KXAllPlaylistsFollowerLiveTest, AResultBuiltForMarksThatChangedSinceIsNeverActedOn) {
    auto& sync = context_->playlistsSyncManager();
    // The uploads of each sync started, as the sync manager took them.
    struct Syncs : KXPlaylistsSyncManagerListener {
        KXPlaylistsSyncManager& manager;
        std::vector<std::vector<std::string>> uploads;
        explicit Syncs(KXPlaylistsSyncManager& m) : manager(m) { manager.registerListener(this); }
        ~Syncs() override { manager.unregisterListener(this); }
        void playlistsSyncManagerDidStartSync(KXPlaylistsSyncManager&) override {
            uploads.emplace_back();
            for (const auto& playlist : manager.currentParams().toUpload) uploads.back().push_back(playlist->getId());
        }
    } syncs(sync);
    auto& selection = context_->playlistsSelection();
    const std::string dropped = idOf("Dropped"), ticked = idOf("Ticked");

    // The results are kept back until the plan for the first marks is heard.
    Delegate delegate;
    delegate.handOn = false;
    KXAllPlaylistsFollower follower(context_, &delegate);
    selection.selectPlaylist(dropped, KXPlaylistSelectionTriggerUser);
    selection.deselectPlaylist(ticked, KXPlaylistSelectionTriggerUser);
    ASSERT_TRUE(runUntil([&] {
        return !follower.loader().isLoading() && delegate.last && uploadsOf(*delegate.last) == std::vector{dropped} &&
               idsOf(delegate.last->playlistsToResetSelection()) == std::vector{ticked};
    })) << "the plan for the first marks";

    // The next build runs to its end: its result waits on the main loop.
    delegate.handOn = true;
    follower.reload();
    ASSERT_TRUE(platform::TaskQueue::waitUntilPoolIdle(std::chrono::minutes(1)));
    ASSERT_TRUE(follower.loader().isLoading()) << "the result arrived before the marks changed";
    selection.resetPlaylist(dropped, KXPlaylistSelectionTriggerAuto);
    selection.selectPlaylist(ticked, KXPlaylistSelectionTriggerUser);

    // Until no sync runs and the last plan asks for nothing.
    const bool settled = platform::EventLoop::main().runUntil(
        [&] {
            const auto result = follower.loader().currentResult();
            return !follower.loader().isLoading() && !sync.isSyncing() && result &&
                   result->syncParams().toUpload.empty() && result->syncParams().toDelete.empty();
        },
        std::chrono::minutes(3));
    follower.stop();
    ASSERT_TRUE(settled);
    EXPECT_EQ(syncs.uploads, std::vector<std::vector<std::string>>{{ticked}})
        << "the old plan started a sync, or its marks cleared the new tick";
    const auto watch = enginetest::readWatch(*peers_->server);
    EXPECT_TRUE(watch.byName("Ticked")) << "the old plan's marks cleared the new tick";
    EXPECT_FALSE(watch.byName("Dropped")) << "the dropped tick reached the watch";
}

}  // namespace
