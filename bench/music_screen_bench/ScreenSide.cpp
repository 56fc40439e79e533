#include "bench/music_screen_bench/ScreenSide.h"

#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <set>
#include <sstream>

#include "bench/support/FrameScroll.h"
#include "desktop/HTTPClient/HTTPClient/KXHTTPClient.h"
#include "desktop/Music/Sources/Context/KXMusicContext.h"
#include "desktop/Music/Sources/Model/KXAllPlaylistsFollower.h"
#include "desktop/Music/Sources/UI/KXMusicScreenModels.h"
#include "desktop/Music/Sources/UI/KXMusicViewController.h"
#include "desktop/Music/Sources/UI/KXPlaylistsViewController.h"
#include "platform/base/EventLoop.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/gtk/GtkBackend.h"
#include "platform/gtk/GtkWindow.h"
#include "platform/headless/HeadlessBackend.h"
#include "tools/watch-music/SyncSetUp.h"

namespace screenbench {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr platform::ui::Rect kWindowFrame{40, 40, 780, 600};

bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    return platform::EventLoop::main().runUntil(done, limit);
}

double secondsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// The screen on show: its view, and whether it is ready for the ticks.
class Screen {
public:
    virtual ~Screen() = default;
    virtual std::shared_ptr<platform::ui::View> view() = 0;
    virtual bool ready() const = 0;
};

// The main screen, as the music flow opens it once the watch is connected.
class MainScreen final : public Screen {
public:
    explicit MainScreen(const std::shared_ptr<KXMusicContext>& context)
        : page_(KXMusicViewController::newInstanceWithContext(context, KXMusicRefreshTypeFull)) {
        page_->open();
    }
    ~MainScreen() override { page_->close(); }
    std::shared_ptr<platform::ui::View> view() override { return page_->view()->platformView(); }
    bool ready() const override { return true; }

private:
    std::shared_ptr<KXMusicViewController> page_;
};

// What the main screen drives, without it: the playlists loader's follower
// handing each plan to the sync manager, and the playlists list redrawn from
// each of its results.
class FollowerWithList final : public Screen, private KXAllPlaylistsFollowerDelegate {
public:
    explicit FollowerWithList(const std::shared_ptr<KXMusicContext>& context)
        : list_(KXPlaylistsViewController::newInstanceWithModels(KXMusicScreenModels::ofContext(context))),
          follower_(context, this) {
        list_->setSize({KXPlaylistsViewController::kWidth, KXPlaylistsViewController::kHeight});
    }
    ~FollowerWithList() override { follower_.stop(); }
    std::shared_ptr<platform::ui::View> view() override { return list_->view()->platformView(); }
    bool ready() const override { return follower_.loader().currentResult() != nullptr; }

private:
    bool allPlaylistsFollowerShouldHandOnPlan(KXAllPlaylistsFollower&, KXAllPlaylistsInfo&) override {
        list_->setData(follower_.loader().currentResult());
        return true;
    }

    std::shared_ptr<KXPlaylistsViewController> list_;
    KXAllPlaylistsFollower follower_;
};

// The sync manager's reports: when the syncs ran, the uploads that ended well.
class SyncWatch final : private KXPlaylistsSyncManagerListener {
public:
    explicit SyncWatch(KXPlaylistsSyncManager& manager) : manager_(manager) { manager_.registerListener(this); }
    ~SyncWatch() override { manager_.unregisterListener(this); }

    bool allOnWatch(size_t playlists) const { return uploaded_.size() == playlists && !manager_.isSyncing(); }
    bool failed() const { return failed_ > 0; }
    double syncSeconds() const { return ended_ > started_ ? secondsBetween(started_, ended_) : 0; }

private:
    void playlistsSyncManagerDidStartSync(KXPlaylistsSyncManager&) override {
        if (started_ == Clock::time_point{}) started_ = Clock::now();
    }
    void playlistsSyncManagerDidFinishOperation(KXPlaylistsSyncManager&, const OperationPtr& operation) override {
        if (!operation->isUpload()) return;
        const auto status = operation->getStatus();
        if (status.state == Music::SyncServiceOperation::STATE_FINISHED && !status.error)
            uploaded_.insert(operation->getPlaylistId());
        else
            ++failed_;
    }
    void playlistsSyncManagerDidFinishSyncWithResult(KXPlaylistsSyncManager&, const ResultPtr&) override {
        ended_ = Clock::now();
    }

    KXPlaylistsSyncManager& manager_;
    Clock::time_point started_{}, ended_{};
    std::set<std::string> uploaded_;
    int failed_ = 0;
};

bool installBackend(bool headless) {
    if (!headless)
        if (auto gtk = platform::ui::gtk::GtkBackend::create()) {
            platform::ui::Backend::install(std::move(gtk));
            return true;
        }
    platform::ui::Backend::install(std::make_unique<platform::ui::headless::HeadlessBackend>());
    return false;
}

std::shared_ptr<KXMusicContext> makeContext(const ScreenSetUp& setUp) {
    KXMusicContext::Options options;
    options.requestHandler =
        watchmusic::makeSiteRequestHandler(watchmusic::SiteAddress{"127.0.0.1", setUp.sitePort}, setUp.siteCA);
    options.defaults = platform::UserDefaults::atPath(setUp.music + ".settings.plist");
    auto context = KXMusicContext::initWithEnvinronment(0, std::move(options));
    auto& settings = context->settings();
    settings.setMusicFolders({setUp.music});
    settings.setSearchITunes(false);
    settings.setConnectionString(setUp.davURL);
    settings.setPSK(setUp.pskHex);
    settings.setUseTLS(true);
    return context;
}

// As the music window's sign-in: the tokens, the account's watch, the login.
bool signIn(KXMusicContext& context) {
    const auto keeper = KXMusicContext::signInTokens(Site::OAuth("rig-access", "rig-refresh"));
    auto trackers = std::async(std::launch::async, [&context, keeper] { return context.getTrackers(keeper); });
    if (!runUntil([&] { return trackers.wait_for(0s) == std::future_status::ready; }, 1min)) return false;
    const auto found = trackers.get();
    if (found.isError() || found.value()->empty()) return false;
    return context.loginManager().logInWithCredentials(keeper->currentTokens(), found.value()->front(), {});
}

std::vector<std::string> idsOf(KXMusicContext& context, const std::vector<std::string>& names) {
    std::vector<std::string> ids;
    for (const auto& name : names)
        for (const auto& [id, playlist] : context.localPlaylistsManager().playlists())
            if (playlist->getName() == name) ids.push_back(id);
    return ids;
}

ScreenFigures failure(ScreenFigures figures, const char* why) {
    std::snprintf(figures.why, sizeof figures.why, "%s", why);
    figures.ok = false;
    return figures;
}

void say(const char* format, double seconds = 0) {
    std::printf(format, seconds);
    std::fflush(stdout);
}

}  // namespace

std::string encode(const ScreenSetUp& setUp) {
    std::string text = setUp.music + "\n" + setUp.davURL + "\n" + setUp.pskHex + "\n" + std::to_string(setUp.sitePort) +
                       "\n" + setUp.siteCA + "\n" + (setUp.headless ? "1" : "0") + (setUp.standIn ? "1" : "0") + "\n";
    for (const auto& name : setUp.playlistNames) text += name + "\n";
    return text;
}

ScreenSetUp decode(const std::string& text) {
    std::istringstream lines(text);
    ScreenSetUp setUp;
    std::string port, flags;
    std::getline(lines, setUp.music);
    std::getline(lines, setUp.davURL);
    std::getline(lines, setUp.pskHex);
    std::getline(lines, port);
    std::getline(lines, setUp.siteCA);
    std::getline(lines, flags);
    setUp.sitePort = std::atoi(port.c_str());
    setUp.headless = flags.size() == 2 && flags[0] == '1';
    setUp.standIn = flags.size() == 2 && flags[1] == '1';
    for (std::string name; std::getline(lines, name);) setUp.playlistNames.push_back(name);
    return setUp;
}

ScreenFigures runScreenSide(const ScreenSetUp& setUp) {
    ScreenFigures figures;
    figures.standIn = setUp.standIn;
    figures.gtk = installBackend(setUp.headless);
    KXHTTPClientInitGlobal();
    const auto context = makeContext(setUp);
    const auto began = Clock::now();
    if (!signIn(*context)) return failure(figures, "the sign-in at the web API stand-in failed");
    say("screen: signed in after %.1f s\n", secondsBetween(began, Clock::now()));

    std::unique_ptr<Screen> screen;
    if (setUp.standIn) screen = std::make_unique<FollowerWithList>(context);
    else screen = std::make_unique<MainScreen>(context);
    auto window = platform::ui::Backend::current().createWindow({kWindowFrame, "Music", true, true});
    window->setContentView(screen->view());
    window->makeKeyAndOrderFront();
    auto& refresh = context->refreshManager();
    if (!refresh.isRefreshing()) refresh.refreshWithType(KXMusicRefreshTypeFull);
    const bool read = runUntil(
        [&] {
            return !refresh.isRefreshing() && context->deviceDataProvider().currentData() &&
                   idsOf(*context, setUp.playlistNames).size() == setUp.playlistNames.size() && screen->ready();
        },
        5min);
    if (!read) return failure(figures, "the watch or this computer's playlists were not read");
    if (figures.gtk)
        benchsupport::waitForFirstFrame(
            GTK_WIDGET(static_cast<platform::ui::gtk::GtkUiWindow&>(*window).nativeWindow()), [] { return true; });
    platform::EventLoop::main().runFor(500ms);
    say("screen: the playlists and the watch shown after %.1f s; ticking\n", secondsBetween(began, Clock::now()));

    benchsupport::MainLoopProbe probe;
    probe.start();
    platform::EventLoop::main().runFor(1s);
    const auto idle = probe.stop();
    figures.idleBusyMsPerSecond = idle.meanBusyMsPerSecond();
    figures.idleLongestStallMs = idle.longestStallMs;

    SyncWatch sync(context->playlistsSyncManager());
    probe.start();
    const auto ticked = Clock::now();
    const auto ids = idsOf(*context, setUp.playlistNames);
    for (const auto& id : ids) context->playlistsSelection().selectPlaylist(id, KXPlaylistSelectionTriggerUser);
    const bool done = runUntil([&] { return sync.allOnWatch(ids.size()) || sync.failed(); }, 30min);
    figures.tickToEndSeconds = secondsBetween(ticked, Clock::now());
    figures.loop = probe.stop();
    figures.syncSeconds = sync.syncSeconds();
    if (!done || sync.failed()) return failure(figures, done ? "a playlist's upload failed" : "the transfer did not end");
    figures.ok = true;
    window->close();
    return figures;
}

}  // namespace screenbench
