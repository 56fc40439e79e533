// The playlists list over a real music context: what a build's snapshot
// takes of the context. (What the rows read of it is shown end to end by
// music-library sync's tests.)

#include <gtest/gtest.h>

#include "desktop/Music/Sources/Context/KXMusicContext.h"
#include "desktop/Music/Sources/Library/KXMusicUtils.h"
#include "desktop/Music/Sources/Model/KXAllPlaylistsLoader.h"
#include "platform/base/EventLoop.h"
#include "tests/desktop/Music/Sources/MusicContextFixture.h"

namespace {

TEST(KXAllPlaylistsContextSnapshotTest, ABuildTakesTheContextsStateAndItsResultKeepsTheContext) {
    auto context = musictest::makeContext();
    auto& selection = context->playlistsSelection();
    selection.selectPlaylist("up", KXPlaylistSelectionTriggerUser);
    selection.deselectPlaylist("down", KXPlaylistSelectionTriggerUser);

    const auto operation = KXAllPlaylistsLoaderOperation::initWithContextPreviousResult(context, nullptr);
    ASSERT_TRUE(operation);
    const auto& snapshot = operation->snapshot();
    EXPECT_EQ(snapshot.selectedPlaylists, std::set<std::string>{"up"});
    EXPECT_EQ(snapshot.deselectedPlaylists, std::set<std::string>{"down"});
    EXPECT_EQ(snapshot.machineId, KXMusicUtils::currentMachineId());
    EXPECT_FALSE(snapshot.currentRemoteData);
    EXPECT_FALSE(snapshot.syncOperation);
    EXPECT_EQ(operation->context(), context);
    EXPECT_TRUE(KXAllPlaylistsLoaderOperation::initWithContextPreviousResult(nullptr, nullptr)
                    ->snapshot()
                    .selectedPlaylists.empty());

    // The loader over the context delivers a result that keeps the context.
    struct Delegate : KXAllPlaylistsLoaderDelegate {
        int reloads = 0;
        void allPlaylistsLoaderDidReload(KXAllPlaylistsLoader&) override { ++reloads; }
    } delegate;
    auto loader = KXAllPlaylistsLoader::initWithContext(context);
    loader->setDelegate(&delegate);
    loader->reload();
    ASSERT_TRUE(platform::EventLoop::main().runUntil([&] { return delegate.reloads == 1; }, std::chrono::seconds(30)));
    ASSERT_TRUE(loader->currentResult());
    EXPECT_EQ(loader->currentResult()->context(), context);
    context->waitForPendingWrites();
}

}  // namespace
