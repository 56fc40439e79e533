// The music flow over a real music context, against the real WebDAV server
// (Apache behind stunnel, TLS with the pre-shared key) as the watch and the
// web API stand-in, with the headless back end: the connecting page, the
// first run, the main screen, a sync to its completion notice, a watch that
// goes away (the error panel and its overlay) and comes back. And the
// faults: a watch that never answers (our fault proxy stalls every request),
// answers then vanishes, or comes back with other content, while each page
// is shown; a sign-out and the flow's end while a transfer runs, with the
// marks and the watch's content checked afterwards. A watch that never
// answers is a loopback port that takes connections and reads nothing (a
// fault proxy passes the requests without a body on).
//
// The program runs in a network namespace of its own (loopback only).

#include "desktop/Music/Sources/UI/Screens/KXMusicFlowController.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <set>

#include "desktop/Music/Sources/UI/Views/KXBlockingOverlayView.h"
#include "desktop/Music/Sources/UI/Screens/KXMusicErrorPanel.h"
#include "desktop/Music/Sources/UI/Views/KXMusicTransferCompleteNotice.h"
#include "desktop/Music/Sources/UI/Screens/KXMusicViewController.h"
#include "platform/base/EventLoop.h"
#include "platform/headless/HeadlessBackend.h"
#include "tests/common/ClientCommon/Music/Engine/WatchFolder.h"
#include "tests/desktop/Music/Sources/MusicContextFixture.h"
#include "tests/desktop/Music/Sources/MusicLiveTestSupport.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/dav/DavServer.h"

namespace {

using testsupport::dav::DavServer;
using CS = Music::ConnectionStatus;

// A loopback port whose connections the kernel takes and nobody ever reads or answers.
class SilentWatch {
public:
    SilentWatch() {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd_, 64) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        port_ = ntohs(address.sin_port);
    }
    ~SilentWatch() {
        for (int fd : taken_) close(fd);
        if (fd_ >= 0) close(fd_);
    }
    SilentWatch(const SilentWatch&) = delete;
    SilentWatch& operator=(const SilentWatch&) = delete;
    int port() const { return port_; }
    // Connections made to it so far (taken from the queue, never read).
    int connections() {
        for (int fd; (fd = accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK)) >= 0;) taken_.push_back(fd);
        return static_cast<int>(taken_.size());
    }

private:
    int fd_ = -1;
    int port_ = 0;
    std::vector<int> taken_;
};

class Owner : public KXMusicFlowControllerDelegate {
public:
    void musicFlowControllerDidFinishWithResult(KXMusicFlowController&, KXMusicFlowResult result) override {
        results.push_back(result);
    }
    std::vector<KXMusicFlowResult> results;
};

bool runUntil(const std::function<bool()>& done) {
    return platform::EventLoop::main().runUntil(done, std::chrono::minutes(3));
}

class KXMusicFlowLiveTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { peers_ = musiclivetest::LivePeers::start({.names = {"a", "b"}}); }
    static void TearDownTestSuite() { peers_.reset(); }

    void SetUp() override {
        if (!peers_->beginTest()) return;
        platform::ui::Backend::install(std::make_unique<platform::ui::headless::HeadlessBackend>());
        peers_->signIn("flow-access", "flow-refresh");
        const std::string root = testsupport::makeTempDir("flow");
        const std::string music = musiclivetest::LivePeers::musicFolderIn(root);
        testsupport::writeFile(music + "/Mix.m3u",
                               "#EXTM3U\n#EXTINF:3,Tone a\n" + track("a") + "\n#EXTINF:4,Tone b\n" + track("b") + "\n");
        context_ = musictest::makeContext(musiclivetest::contextOptions(*peers_->site), root + "/settings.plist");
        context_->settings().setMusicFolders({music});
        context_->settings().setSearchITunes(false);
        signIn();
        startFlow();
    }

    void TearDown() override {
        flow_.reset();
        musiclivetest::closeContext(context_);
        platform::ui::Backend::install(nullptr);
    }

    void signIn() { musiclivetest::signIn(context_, "flow-access", "flow-refresh"); }
    // As the web window opens music.
    void startFlow() {
        flow_ = KXMusicFlowController::newInstanceWithContext(context_);
        flow_->startWithDelegate(&owner_);
    }

    template <class Page>
    std::shared_ptr<Page> current() const {
        return flow_ ? std::dynamic_pointer_cast<Page>(flow_->currentPage()) : nullptr;
    }
    template <class Page>
    bool waitForPage() {
        return runUntil([&] { return current<Page>() != nullptr; });
    }
    std::shared_ptr<KXMusicViewController> mainScreen() const {
        const auto page = current<KXMusicFlowPageMain>();
        return page ? page->mainController() : nullptr;
    }

    // The watch's address as the Advanced Settings sheet stores it, then the rebind.
    void connectTo(const std::string& url, const std::string& psk, bool tls) {
        auto& settings = context_->settings();
        settings.setConnectionString(url);
        settings.setPSK(psk);
        settings.setUseTLS(tls);
        context_->rebindDevice();
    }
    void connectToTheWatch() { connectTo(server().httpsURL(), server().pskHex(), true); }
    // A watch that takes the connection and never answers; with ATTEMPT, the
    // shown page's automatic connection is trying to reach it on return.
    void connectToAWatchThatNeverAnswers(bool attempt) {
        silent_ = std::make_unique<SilentWatch>();
        ASSERT_NE(silent_->port(), 0);
        connectTo("https://127.0.0.1:" + std::to_string(silent_->port()), server().pskHex(), true);
        if (attempt) {
            ASSERT_TRUE(runUntil([&] { return silent_->connections() > 0; }));
        }
    }
    // From the connecting page through the first run (skipped, as a person
    // would before the scan) to the main page.
    void toTheMainPage() {
        ASSERT_TRUE(current<KXMusicFlowPageInitialConnection>());
        connectToTheWatch();
        ASSERT_TRUE(waitForPage<KXMusicFlowPageOnboarding>());
        ASSERT_TRUE(current<KXMusicFlowPageOnboarding>()->onboardingController()->skipButton().sendAction());
        ASSERT_TRUE(current<KXMusicFlowPageMain>());
    }
    static void watchAway() {
        server().kill(DavServer::Part::Stunnel, SIGKILL);
        server().kill(DavServer::Part::Apache, SIGKILL);
    }
    static void watchBack() {
        std::string whyNot;
        ASSERT_TRUE(server().revive(&whyNot)) << whyNot;
    }
    // Another playlist on the watch in place of what it held.
    static void otherContent() {
        enginetest::removeBelow(server(), "/personal");
        enginetest::putPlaylist(server(), enginetest::watchPlaylist("other", "Other Mix", "O", 1));
    }
    bool watchShownWith(const std::string& name) const {
        const auto data = context_->deviceDataProvider().currentData();
        if (!data) return false;
        for (const auto& [id, playlist] : data->playlists)
            if (playlist->getName() == name) return true;
        return false;
    }

    std::string mixId() const {
        for (const auto& [id, playlist] : context_->localPlaylistsManager().playlists())
            if (playlist->getName() == "Mix") return id;
        return std::string();
    }
    void tickMix() {
        ASSERT_TRUE(runUntil([&] { return !mixId().empty(); }));
        context_->playlistsSelection().selectPlaylist(mixId(), KXPlaylistSelectionTriggerUser);
    }
    // The watch holds Mix whole (folder, playlist file, both track files) and nothing else.
    static bool watchHoldsMixWhole() {
        const auto state = enginetest::readWatch(server());
        if (state.playlists.size() != 1 || !state.byName("Mix")) return false;
        const auto paths = enginetest::trackPaths(state.byName("Mix"));
        if (paths.size() != 2) return false;
        for (const auto& path : paths) {
            const auto file = state.files.find(enginetest::relativeToPersonal(path));
            if (file == state.files.end() || file->second.size() < 1000) return false;
        }
        return true;
    }
    // Every track file a playlist file on the watch names is there, whole.
    static void expectNoPlaylistNamesAMissingTrack() {
        const auto state = enginetest::readWatch(server());
        for (const auto& [id, playlist] : state.playlists)
            for (const auto& path : enginetest::trackPaths(playlist)) {
                const auto file = state.files.find(enginetest::relativeToPersonal(path));
                ASSERT_NE(file, state.files.end()) << playlist->getName() << " names " << path;
            }
    }
    bool transferRunning() const {
        return context_->playlistsSyncManager().isSyncing() &&
               context_->playlistsSyncManager().currentOperation() != nullptr;
    }

    static inline std::unique_ptr<musiclivetest::LivePeers> peers_;
    static DavServer& server() { return *peers_->server; }
    static std::string track(const std::string& name) { return peers_->track(name); }

    std::shared_ptr<KXMusicContext> context_;
    std::shared_ptr<KXMusicFlowController> flow_;
    std::unique_ptr<SilentWatch> silent_;
    Owner owner_;
};

// Connect, first run, main screen, a sync to its completion notice, the watch
// lost (error panel and overlay) and found again.
TEST_F(KXMusicFlowLiveTest, FromConnectingThroughASyncToAReconnection) {
    ASSERT_TRUE(current<KXMusicFlowPageInitialConnection>()) << "no address yet: the connecting page";
    EXPECT_FALSE(context_->deviceManager().isConnected());
    toTheMainPage();
    EXPECT_TRUE(context_->settings().isOnboardingFlowShown());
    const auto screen = mainScreen();
    EXPECT_EQ(screen->pendingRefreshType(), KXMusicRefreshTypeLocal);
    EXPECT_TRUE(screen->isOpen());

    tickMix();
    ASSERT_TRUE(runUntil([&] { return screen->completionNotice().isShown(); })) << "no completion notice";
    EXPECT_TRUE(watchHoldsMixWhole());
    ASSERT_TRUE(context_->playlistsSyncManager().lastResult());
    EXPECT_EQ(context_->playlistsSyncManager().lastResult()->getType(), Music::ServiceResult::SUCCESS);

    watchAway();
    context_->refreshManager().refreshWithType(KXMusicRefreshTypeFull);  // the next look at the watch finds it gone
    ASSERT_TRUE(runUntil([&] { return screen->errorPanel().isPanelShown(); })) << "no error panel";
    EXPECT_FALSE(screen->errorPanel().overlayView()->isHidden());
    EXPECT_FALSE(screen->completionNotice().isShown());
    EXPECT_EQ(flow_->currentPage()->controller(), screen) << "the main page shows the loss itself";

    watchBack();
    ASSERT_TRUE(runUntil([&] {
        return context_->deviceManager().isConnected() && !screen->errorPanel().isPanelShown();
    })) << "the main screen's automatic connection did not find the watch again";
    EXPECT_TRUE(screen->errorPanel().overlayView()->isHidden());
    EXPECT_TRUE(watchHoldsMixWhole());
    EXPECT_TRUE(owner_.results.empty());
}

// While each page is shown: a watch that never answers, one that answers
// then vanishes, one that comes back with other content. The flow stays on
// its page (the main page shows the loss itself), moves on when the person or
// the watch lets it, and ends at once with its back button even while a
// request hangs.
TEST_F(KXMusicFlowLiveTest, FaultsOfTheWatchWhileEachPageIsShown) {
    auto& devices = context_->deviceManager();
    const auto attemptFailed = [&] {
        const auto status = devices.connectionStatus();
        return status.state_ == CS::STATE_DISCONNECTED && status.disconnectionReason_ != CS::REASON_NONE;
    };
    // The connecting page: an address that never answers, then the watch's while it is
    // down, then the watch back with other content.
    connectToAWatchThatNeverAnswers(true);
    EXPECT_TRUE(current<KXMusicFlowPageInitialConnection>());
    EXPECT_FALSE(devices.isConnected());
    watchAway();
    connectToTheWatch();
    ASSERT_TRUE(runUntil(attemptFailed));
    EXPECT_TRUE(current<KXMusicFlowPageInitialConnection>());
    otherContent();
    watchBack();
    ASSERT_TRUE(waitForPage<KXMusicFlowPageOnboarding>()) << "the connecting page's retries found the watch";

    // The first-run page, which does not connect: the watch vanishes, then an
    // address that never answers is given; the page stays until the person skips.
    watchAway();
    connectToAWatchThatNeverAnswers(false);
    EXPECT_TRUE(current<KXMusicFlowPageOnboarding>());
    ASSERT_TRUE(current<KXMusicFlowPageOnboarding>()->onboardingController()->skipButton().sendAction());
    const auto screen = mainScreen();
    ASSERT_TRUE(screen);

    // The main page: its automatic connection hangs on the silent watch and
    // the page stays; the watch's address again, with the other content.
    ASSERT_TRUE(runUntil([&] { return silent_->connections() > 0; }));
    EXPECT_EQ(mainScreen(), screen);
    watchBack();
    connectToTheWatch();
    ASSERT_TRUE(runUntil([&] { return devices.isConnected() && watchShownWith("Other Mix"); }));
    EXPECT_FALSE(screen->errorPanel().isPanelShown());
    // It vanishes: the main page shows the loss itself.
    watchAway();
    context_->refreshManager().refreshWithType(KXMusicRefreshTypeFull);
    ASSERT_TRUE(runUntil([&] { return screen->errorPanel().isPanelShown(); }));
    EXPECT_FALSE(screen->errorPanel().overlayView()->isHidden());
    EXPECT_EQ(mainScreen(), screen);

    // Back while a connection hangs: the flow ends at once, the owner hears once.
    connectToAWatchThatNeverAnswers(true);
    const auto back = screen->backButton();
    ASSERT_TRUE(back);
    ASSERT_TRUE(back->sendAction());
    EXPECT_EQ(owner_.results, (std::vector<KXMusicFlowResult>{KXMusicFlowResultStopped}));
    EXPECT_EQ(flow_->currentPage(), nullptr);
    EXPECT_FALSE(screen->isOpen());
    devices.unbind();  // the hung device goes without holding the main thread
    watchBack();
}

// A sign-out while the transfer runs ends the flow with result 1 and cancels
// the run; the cancelled upload has done with its mark, the watch names no
// missing track, and the next session with the watch completes the playlist.
TEST_F(KXMusicFlowLiveTest, ASignOutWhileATransferRuns) {
    toTheMainPage();
    musiclivetest::holdNextBooking(*peers_->site);
    tickMix();
    ASSERT_TRUE(runUntil([&] { return transferRunning(); }));
    musiclivetest::awaitBookingAsked(*peers_->site);  // the run waits at its upload
    context_->loginManager().logOutAndReset(true);
    musiclivetest::releaseBooking(*peers_->site);
    ASSERT_TRUE(runUntil([&] { return !owner_.results.empty(); }));
    EXPECT_EQ(owner_.results, (std::vector<KXMusicFlowResult>{KXMusicFlowResultLoggedOut}));
    EXPECT_EQ(flow_->currentPage(), nullptr);
    ASSERT_TRUE(runUntil([&] { return !context_->playlistsSyncManager().isSyncing(); }));
    // A cancelled operation releases its mark; what the watch lists is there.
    EXPECT_EQ(context_->playlistsSelection().stateForPlaylist(mixId()), KXPlaylistSelectionStateNone);
    expectNoPlaylistNamesAMissingTrack();

    // Signed in again, music opened again: the sync is completed.
    signIn();
    startFlow();
    connectToTheWatch();
    ASSERT_TRUE(waitForPage<KXMusicFlowPageMain>());
    ASSERT_TRUE(runUntil([&] { return !context_->playlistsSyncManager().isSyncing() && watchHoldsMixWhole(); }));
}

// The window closes (its flow stops) during a transfer: the sync belongs to
// the music context, so it runs to its end and the watch holds the playlist whole.
TEST_F(KXMusicFlowLiveTest, TheFlowClosedDuringATransfer) {
    toTheMainPage();
    musiclivetest::holdNextBooking(*peers_->site);
    tickMix();
    ASSERT_TRUE(runUntil([&] { return transferRunning(); }));
    musiclivetest::awaitBookingAsked(*peers_->site);  // the run waits at its upload
    const auto screen = mainScreen();
    flow_->stop();
    flow_.reset();
    EXPECT_FALSE(screen->isOpen());
    musiclivetest::releaseBooking(*peers_->site);
    ASSERT_TRUE(runUntil([&] { return !context_->playlistsSyncManager().isSyncing(); }));
    ASSERT_TRUE(context_->playlistsSyncManager().lastResult());
    EXPECT_EQ(context_->playlistsSyncManager().lastResult()->getType(), Music::ServiceResult::SUCCESS);
    EXPECT_TRUE(watchHoldsMixWhole());
    EXPECT_EQ(context_->playlistsSelection().stateForPlaylist(mixId()), KXPlaylistSelectionStateNone)
        << "the mark is released once the playlist is on the watch";
    EXPECT_TRUE(owner_.results.empty());
}

}  // namespace

namespace {

// The main loop's longest stall while it lives: the largest gap between two
// turns of a 10 ms timer.
class MainLoopStallMeter {
public:
    MainLoopStallMeter() {
        last_ = Clock::now();
        timer_ = platform::EventLoop::main().addTimer(std::chrono::milliseconds(10), [this] {
            const auto now = Clock::now();
            longest_ = std::max(longest_, now - last_);
            last_ = now;
            return true;
        });
    }
    ~MainLoopStallMeter() { platform::EventLoop::main().remove(timer_); }
    MainLoopStallMeter(const MainLoopStallMeter&) = delete;
    MainLoopStallMeter& operator=(const MainLoopStallMeter&) = delete;
    std::chrono::milliseconds longest() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::max(longest_, Clock::now() - last_));
    }

private:
    using Clock = std::chrono::steady_clock;
    Clock::time_point last_;
    Clock::duration longest_{};
    platform::EventLoop::SourceId timer_ = 0;
};

// The main screen goes idle with a watch that has stopped answering: the
// close request of its session hangs at the watch (the fault proxy stalls
// every HEAD before it reaches the server) while the main loop goes on.
TEST_F(KXMusicFlowLiveTest, AWatchThatStallsNeverHoldsTheMainLoopAsTheScreenGoesIdle) {
    toTheMainPage();
    auto proxy = server().startFaultProxy(server().httpPort(), {"--methods", "HEAD", "--stall-after", "0"});
    ASSERT_TRUE(proxy);
    MainLoopStallMeter meter;
    connectTo(proxy->url(), server().pskHex(), false);
    ASSERT_TRUE(runUntil([&] { return proxy->faults() > 0; })) << "the screen going idle sent no close request";
    EXPECT_LT(meter.longest(), std::chrono::milliseconds(100));
}

}  // namespace
