// The music context against the real WebDAV server (Apache behind stunnel,
// TLS with the pre-shared key) and the web API stand-in, driven as the music
// window drives it: the user's ticks through the playlists selection and the
// rows' check boxes, every change answered by a reload of the playlists
// loader, and each plan handed to the sync manager (KXAllPlaylistsFollower).
// Shown here: what the user ticks and unticks while a sync runs, a full watch,
// and a watch that goes away mid-sync and comes back while the context stays up.
//
// The program runs in a network namespace of its own (loopback only).

#include <gtest/gtest.h>

#include <signal.h>

#include <future>
#include <map>
#include <set>

#include "desktop/Music/Sources/Context/KXMusicContext.h"
#include "desktop/Music/Sources/Model/KXAllPlaylistsFollower.h"
#include "desktop/Music/Sources/Model/KXPlaylistItem.h"
#include "desktop/Music/Sources/Services/KXDeviceAutoConnectionController.h"
#include "platform/base/EventLoop.h"
#include "tests/common/ClientCommon/Music/Engine/WatchFolder.h"
#include "tests/desktop/Music/Sources/MusicContextFixture.h"
#include "tests/desktop/Music/Sources/MusicLiveTestSupport.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/dav/DavServer.h"

namespace {

using testsupport::dav::DavServer;

bool runUntil(const std::function<bool()>& done) {
    return platform::EventLoop::main().runUntil(done, std::chrono::minutes(3));
}

// The main screen of the music window, without its widgets (the follower of
// the playlists loader the window uses), and what the test reads of it.
class MainScreen final : private KXPlaylistsSyncManagerListener {
public:
    explicit MainScreen(std::shared_ptr<KXMusicContext> context) : context_(std::move(context)), follower_(context_) {
        context_->playlistsSyncManager().registerListener(this);
    }
    ~MainScreen() override { context_->playlistsSyncManager().unregisterListener(this); }

    // No sync runs, no plan is on its way, and the last plan asks for nothing.
    bool settled() const {
        if (follower_.loader().isLoading() || context_->playlistsSyncManager().isSyncing()) return false;
        const auto result = follower_.loader().currentResult();
        if (!result) return false;
        const auto params = result->syncParams();
        return params.toUpload.empty() && params.toDelete.empty();
    }
    KXPlaylistItemPtr item(const std::string& id) const {
        const auto result = follower_.loader().currentResult();
        return result ? result->itemForPlaylistWithId(id) : nullptr;
    }
    KXPlaylistSyncState rowState(const std::string& id) const {
        const auto row = item(id);
        return row ? row->determineSyncState() : KXPlaylistSyncStateNone;
    }
    // A click on the check box of the row of ID, as its state asks; whether it did anything.
    bool click(const std::string& id) const {
        const auto row = item(id);
        const auto action = row ? row->makeActionForSyncState(row->determineSyncState()) : nullptr;
        if (action) action->performAction(nullptr);
        return action != nullptr;
    }

    std::vector<std::string> started;  // the playlist ids of the operations started, in order
    std::vector<std::string> uploads;  // of the uploads among them
    std::vector<std::shared_ptr<const Music::SyncServiceResult>> results;

private:
    void playlistsSyncManagerDidStartOperation(KXPlaylistsSyncManager&, const OperationPtr& operation) override {
        started.push_back(operation->getPlaylistId());
        if (operation->isUpload()) uploads.push_back(operation->getPlaylistId());
    }
    void playlistsSyncManagerDidFinishSyncWithResult(KXPlaylistsSyncManager&, const ResultPtr& result) override {
        results.push_back(result);
    }

    const std::shared_ptr<KXMusicContext> context_;
    KXAllPlaylistsFollower follower_;
};

// The M3U playlists of this computer, and the tracks each lists.
const std::map<std::string, std::vector<std::string>> kPlaylists = {
    {"Keep", {"a"}},
    {"First", {"b", "c"}},
    {"Second", {"d"}},
    {"Late", {"e"}},
};

class KXMusicContextLiveSyncTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { peers_ = musiclivetest::LivePeers::start({.names = {"a", "b", "c", "d", "e"}}); }
    static void TearDownTestSuite() { peers_.reset(); }

    void SetUp() override {
        if (!peers_->beginTest()) return;
        peers_->signIn("live-access", "live-refresh");
        const std::string root = testsupport::makeTempDir("live");
        const std::string music = musiclivetest::LivePeers::musicFolderIn(root);
        peers_->writePlaylists(music, kPlaylists);
        context_ = musictest::makeContext(musiclivetest::contextOptions(*peers_->site), root + "/settings.plist");
        musiclivetest::pointAt(context_->settings(), music, server());
        signIn();
        context_->refreshManager().refreshWithType(KXMusicRefreshTypeFull);
        ASSERT_TRUE(runUntil([&] {
            return !context_->refreshManager().isRefreshing() && context_->deviceDataProvider().currentData();
        }));
        screen_ = std::make_unique<MainScreen>(context_);
    }

    void TearDown() override {
        screen_.reset();
        musiclivetest::closeContext(context_);
    }

    // As the window's sign-in: the tokens, the account's watch, the login.
    void signIn() { musiclivetest::signIn(context_, "live-access", "live-refresh"); }

    static DavServer& server() { return *peers_->server; }
    static std::string track(const std::string& name) { return peers_->track(name); }

    std::string idOf(const std::string& name) const {
        for (const auto& [id, playlist] : context_->localPlaylistsManager().playlists())
            if (playlist->getName() == name) return id;
        ADD_FAILURE() << "no playlist " << name;
        return name;
    }
    void tick(const std::string& name) {
        context_->playlistsSelection().selectPlaylist(idOf(name), KXPlaylistSelectionTriggerUser);
    }

    // The watch holds exactly the playlists NAMES, each whole (its folder,
    // playlist file and every track file), and the shared files.
    static void expectExactly(const std::vector<std::string>& names) {
        const auto state = enginetest::readWatch(server());
        ASSERT_EQ(state.playlists.size(), names.size());
        std::set<std::string> expected = {"playlists.jspf", "playlist.jspf"};
        for (const auto& name : names) {
            const auto playlist = state.byName(name);
            ASSERT_TRUE(playlist) << name;
            const std::string folder = enginetest::relativeToPersonal(playlist->getPath().getParent().toString());
            expected.insert({folder + "/", folder + "/playlist.jspf"});
            const auto paths = enginetest::trackPaths(playlist);
            EXPECT_EQ(paths.size(), kPlaylists.at(name).size()) << name;
            for (const auto& path : paths) {
                const std::string relative = enginetest::relativeToPersonal(path);
                expected.insert(relative);
                ASSERT_TRUE(state.files.count(relative)) << path;
                EXPECT_GT(state.files.at(relative).size(), 1000u) << path;
            }
        }
        std::set<std::string> onDisk;
        for (const auto& [path, bytes] : state.files) onDisk.insert(path);
        EXPECT_EQ(onDisk, expected);
    }

    // The web service holds its answer to the next booking of storage until
    // releaseBooking(): the run waits at the upload that asked for it.
    static void holdNextBooking() { musiclivetest::holdNextBooking(*peers_->site); }
    static void releaseBooking() { musiclivetest::releaseBooking(*peers_->site); }

    static std::vector<std::string> deletesSince(size_t before) {
        std::vector<std::string> deletes;
        for (const auto& line : enginetest::writesSince(server(), before))
            if (line.rfind("DELETE", 0) == 0) deletes.push_back(line);
        return deletes;
    }

    static inline std::unique_ptr<musiclivetest::LivePeers> peers_;
    std::shared_ptr<KXMusicContext> context_;
    std::unique_ptr<MainScreen> screen_;
};

// While the first upload of a sync waits for its booking, the user clicks the
// check box of one of the two playlists being put on the watch (the one still
// waiting, or the one whose upload is under way) and of a new one: the new one goes on
// the watch in this run or the next, nothing of the unticked one is left
// there, and the playlist already on the watch is left alone.
TEST_F(KXMusicContextLiveSyncTest, TicksAndUnticksDuringASyncAreHeeded) {
    tick("Keep");
    ASSERT_TRUE(runUntil([&] { return !screen_->started.empty() && screen_->settled(); }));
    expectExactly({"Keep"});
    const auto keepFiles = enginetest::filesBelow(server(), "/personal");
    const std::string keepFolder = enginetest::relativeToPersonal(
        enginetest::readWatch(server()).byName("Keep")->getPath().getParent().toString());

    for (const bool untickRunning : {false, true}) {
        SCOPED_TRACE(untickRunning ? "the running upload unticked" : "the waiting upload unticked");
        // The next booking is held: the run waits at its first upload.
        holdNextBooking();
        const size_t before = server().requests().size();
        const size_t startedBefore = screen_->started.size();
        tick("First");
        tick("Second");
        ASSERT_TRUE(runUntil([&] { return screen_->started.size() > startedBefore; }));
        const std::string running = screen_->started.back();
        ASSERT_TRUE(running == idOf("First") || running == idOf("Second"));
        const std::string runningName = running == idOf("First") ? "First" : "Second";
        const std::string waitingName = runningName == "First" ? "Second" : "First";
        // The rows as the user sees them before the clicks.
        ASSERT_TRUE(runUntil([&] {
            return screen_->rowState(running) == KXPlaylistSyncStateUploading &&
                   screen_->rowState(idOf(waitingName)) == KXPlaylistSyncStateWaitingForUpload;
        }));
        const std::string unticked = untickRunning ? runningName : waitingName;
        const size_t uploadsBefore = screen_->uploads.size();
        ASSERT_TRUE(screen_->click(idOf(unticked)));
        ASSERT_TRUE(screen_->click(idOf("Late")));
        releaseBooking();

        ASSERT_TRUE(runUntil([&] {
            return screen_->settled() && screen_->rowState(idOf("Late")) == KXPlaylistSyncStateSynced;
        })) << "the sync did not end with Late on the watch";
        for (size_t i = uploadsBefore; i < screen_->uploads.size(); ++i)
            EXPECT_NE(screen_->uploads[i], idOf(unticked)) << "the unticked upload ran after the click";
        EXPECT_EQ(context_->playlistsSelection().stateForPlaylist(idOf(unticked)), KXPlaylistSelectionStateNone);
        EXPECT_NE(screen_->rowState(idOf(unticked)), KXPlaylistSyncStateSynced);
        for (const auto& line : deletesSince(before))
            EXPECT_EQ(line.find(keepFolder), std::string::npos) << "Keep was touched: " << line;
        expectExactly({"Keep", untickRunning ? waitingName : runningName, "Late"});
        const auto files = enginetest::filesBelow(server(), "/personal");
        for (const auto& [path, bytes] : keepFiles) {
            if (path == "playlists.jspf" || path == "playlist.jspf") continue;  // the shared lists grow
            ASSERT_TRUE(files.count(path)) << path;
            EXPECT_EQ(files.at(path), bytes) << path;
        }

        // Back to the watch with Keep alone for the next case.
        for (const char* name : {"First", "Second", "Late"})
            context_->playlistsSelection().deselectPlaylist(idOf(name), KXPlaylistSelectionTriggerUser);
        ASSERT_TRUE(
            runUntil([&] { return screen_->settled() && enginetest::readWatch(server()).playlists.size() == 1; }));
        expectExactly({"Keep"});
    }
}

// The web service refuses the first booking for want of space: the sync ends
// with a full watch, and every playlist mark is dropped, so the next plan
// asks for nothing.
TEST_F(KXMusicContextLiveSyncTest, AFullWatchDropsEveryMark) {
    musiclivetest::refuseNextBooking(*peers_->site);
    tick("First");
    tick("Second");
    ASSERT_TRUE(runUntil([&] { return !screen_->results.empty() && !context_->playlistsSyncManager().isSyncing(); }));
    platform::EventLoop::main().drain();
    ASSERT_TRUE(screen_->results.front());
    EXPECT_EQ(screen_->results.front()->getError(), Music::ServiceResult::OUT_OF_SPACE_ERROR);
    for (const char* name : {"First", "Second"})
        EXPECT_EQ(context_->playlistsSelection().stateForPlaylist(idOf(name)), KXPlaylistSelectionStateNone) << name;
    ASSERT_TRUE(runUntil([&] { return screen_->settled(); }));
    EXPECT_TRUE(enginetest::readWatch(server()).playlists.empty());
}

// The watch goes away while the first upload waits for its booking and comes
// back while the context stays up: the run fails, the device says it is
// disconnected, the ticks stay; once the automatic connection has the watch
// again, the next plan completes the sync, and nothing was removed.
TEST_F(KXMusicContextLiveSyncTest, AWatchThatGoesAwayAndComesBackGetsTheSyncOnceReconnected) {
    holdNextBooking();
    const size_t before = server().requests().size();
    tick("First");
    tick("Second");
    ASSERT_TRUE(runUntil([&] { return !screen_->started.empty(); }));
    server().kill(DavServer::Part::Stunnel, SIGKILL);
    server().kill(DavServer::Part::Apache, SIGKILL);
    releaseBooking();

    auto& devices = context_->deviceManager();
    ASSERT_TRUE(runUntil([&] { return !screen_->results.empty() && !devices.isConnected(); }));
    ASSERT_TRUE(screen_->results.front());
    EXPECT_NE(screen_->results.front()->getType(), Music::ServiceResult::SUCCESS);
    EXPECT_EQ(devices.connectionStatus().state_, Music::ConnectionStatus::STATE_DISCONNECTED);
    for (const char* name : {"First", "Second"})
        EXPECT_EQ(context_->playlistsSelection().stateForPlaylist(idOf(name)), KXPlaylistSelectionStateSelected)
            << name;
    const size_t failedRuns = screen_->results.size();

    std::string whyNot;
    ASSERT_TRUE(server().revive(&whyNot)) << whyNot;
    const auto reconnect = KXDeviceAutoConnectionController::controllerWithDeviceManager(devices, 0.5);
    reconnect->startIfNeeded();
    ASSERT_TRUE(runUntil([&] { return devices.isConnected(); }));
    ASSERT_TRUE(runUntil([&] {
        return screen_->settled() && screen_->rowState(idOf("First")) == KXPlaylistSyncStateSynced &&
               screen_->rowState(idOf("Second")) == KXPlaylistSyncStateSynced;
    })) << "the sync was not completed after the watch came back";
    EXPECT_LT(failedRuns, 5u) << "a run after another while the watch was away";
    EXPECT_TRUE(deletesSince(before).empty()) << deletesSince(before).front();
    expectExactly({"First", "Second"});
}

}  // namespace
