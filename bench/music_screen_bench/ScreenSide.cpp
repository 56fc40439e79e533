/*
 * Times the upload of chosen playlists to a watch, driven through the music screen's own classes,
 * and returns the figures. runScreenSide installs a back end, builds a context, signs in and puts
 * one of two Screen implementations in a window; the steps after that use only the Screen
 * interface, so both are measured alike. Once the screen has settled, the main loop is probed
 * idle, then again while tick starts the uploads and SyncWatch gathers their results from the sync
 * manager. Waits for a condition run the main event loop meanwhile. encode and decode share one
 * line order and have to change together.
 */
#include "bench/music_screen_bench/ScreenSide.h"

#include <gtk/gtk.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <set>
#include <sstream>

#include "bench/support/FrameScroll.h"
#include "bench/support/Rounds.h"
#include "bench/support/Verdict.h"
#include "desktop/HTTPClient/HTTPClient/KXHTTPClient.h"
#include "desktop/Music/Sources/Context/KXMusicContext.h"
#include "desktop/Music/Sources/Model/KXAllPlaylistsFollower.h"
#include "desktop/Music/Sources/Model/KXPlaylistItem.h"
#include "desktop/Music/Sources/UI/Screens/KXMusicScreenModels.h"
#include "desktop/Music/Sources/UI/Screens/KXMusicViewController.h"
#include "desktop/Music/Sources/UI/Screens/KXPlaylistsViewController.h"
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

// False means the limit passed before DONE held; callers turn that into a failure or go on without
// the result.
bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    return platform::EventLoop::main().runUntil(done, limit);
}

double secondsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// The screen on show: its view, its playlists list and the result it shows.
class Screen {
public:
    virtual ~Screen() = default;
    virtual std::shared_ptr<platform::ui::View> view() = 0;
    virtual KXPlaylistsViewController& list() = 0;
    // May be null until a first result is there, so callers test it or ask settled() first.
    virtual KXAllPlaylistsInfoPtr data() const = 0;
    // The refresh is over and what it shows is the last result.
    virtual bool settled() const = 0;
    virtual platform::ui::Size size() const = 0;
};

// The main screen, as the music flow opens it once the watch is connected.
class MainScreen final : public Screen {
public:
    // The parent window is set before open(), so the page already has it when it opens.
    MainScreen(const std::shared_ptr<KXMusicContext>& context, std::shared_ptr<platform::ui::Window> window)
        : page_(KXMusicViewController::newInstanceWithContext(context, KXMusicRefreshTypeFull)) {
        page_->setParentWindow(std::move(window));
        page_->open();
    }
    ~MainScreen() override { page_->close(); }
    std::shared_ptr<platform::ui::View> view() override { return page_->view()->platformView(); }
    KXPlaylistsViewController& list() override { return *page_->playlistsViewController(); }
    KXAllPlaylistsInfoPtr data() const override { return page_->data(); }
    bool settled() const override {
        // A refresh can be pending without having started, so isRefreshing() alone would call the
        // screen settled too early. Data has to exist as well, which lets callers use data()
        // without a null test once this is true.
        return page_->pendingRefreshType() == KXMusicRefreshTypeNone &&
               !page_->context()->refreshManager().isRefreshing() && page_->data() && !page_->dataLoader()->isLoading();
    }
    platform::ui::Size size() const override { return {KXMusicViewController::kWidth, KXMusicViewController::kHeight}; }

private:
    std::shared_ptr<KXMusicViewController> page_;
};

// What the main screen drives, without it: the playlists loader's follower
// handing each plan to the sync manager, and the playlists list redrawn from
// each of its results.
class FollowerWithList final : public Screen, private KXAllPlaylistsFollowerDelegate {
public:
    // The follower gets this object as its delegate, and its callback uses list_. Members are
    // built in the order they are declared, so list_ exists before follower_ does; keep that
    // order.
    explicit FollowerWithList(const std::shared_ptr<KXMusicContext>& context)
        : context_(context),
          list_(KXPlaylistsViewController::newInstanceWithModels(KXMusicScreenModels::ofContext(context))),
          follower_(context, this) {
        list_->setSize(size());
    }
    // Stops the follower while list_ is still alive, since a plan handed over later would redraw a
    // list that is gone.
    ~FollowerWithList() override { follower_.stop(); }
    std::shared_ptr<platform::ui::View> view() override { return list_->view()->platformView(); }
    KXPlaylistsViewController& list() override { return *list_; }
    KXAllPlaylistsInfoPtr data() const override { return follower_.loader().currentResult(); }
    bool settled() const override {
        return !context_->refreshManager().isRefreshing() && data() && !follower_.loader().isLoading();
    }
    platform::ui::Size size() const override {
        return {KXPlaylistsViewController::kWidth, KXPlaylistsViewController::kHeight};
    }

private:
    // Redraws the list first, then returns true to let the plan go on to the sync manager.
    // Returning false would show the playlists but hold the plan back.
    bool allPlaylistsFollowerShouldHandOnPlan(KXAllPlaylistsFollower&, KXAllPlaylistsInfo&) override {
        list_->setData(follower_.loader().currentResult());
        return true;
    }

    std::shared_ptr<KXMusicContext> context_;
    std::shared_ptr<KXPlaylistsViewController> list_;
    KXAllPlaylistsFollower follower_;
};

// Ticks the playlists IDS as a person does: a click on the check box of each
// of their rows, scrolled into sight first when it is not on show. A row that
// gets no view all the same gets its check box's action. How many were clicked.
size_t tick(Screen& screen, const std::vector<std::string>& ids) {
    // Holds the playlists still to be ticked. A click that is accepted takes its id out, so what
    // remains after the rows is what the second loop has to start without a click.
    std::set<std::string> left(ids.begin(), ids.end());
    size_t clicked = 0;
    const auto& table = screen.list().playlistsTable();
    for (size_t row = 0; table && row < table->numberOfRows(); ++row) {
        auto cell = screen.list().cellViewForRow(row);
        if (!cell) {
            table->scrollToRow(row);
            // Scrolling alone need not make the row's view at once, so the event loop runs until
            // the list has one, for at most 2 s a row. If none comes, cell stays null and the row
            // is passed over.
            runUntil([&] { return (cell = screen.list().cellViewForRow(row)) != nullptr; }, 2s);
        }
        if (!cell || !cell->item() || !left.count(cell->item()->playlist()->playlistId())) continue;
        // A button that refuses the action leaves the id in the set, so that playlist is started
        // by the loop below and isn't counted as clicked.
        if (cell->statusView()->imageButton()->sendAction()) {
            left.erase(cell->item()->playlist()->playlistId());
            ++clicked;
        }
    }
    for (const auto& id : left) {
        // Either step may give null: no item for the id, or no action for its present sync state.
        // Such a playlist is passed over silently, and the caller then sees it as an upload that
        // never ends.
        const auto item = screen.data() ? screen.data()->itemForPlaylistWithId(id) : nullptr;
        if (const auto action = item ? item->makeActionForSyncState(item->determineSyncState()) : nullptr)
            action->performAction(nullptr);
    }
    return clicked;
}

// The sync manager's reports: when the syncs ran, the uploads that ended well.
class SyncWatch final : private KXPlaylistsSyncManagerListener {
public:
    // Registers itself for its whole lifetime, so the manager has to outlive it.
    explicit SyncWatch(KXPlaylistsSyncManager& manager) : manager_(manager) { manager_.registerListener(this); }
    ~SyncWatch() override { manager_.unregisterListener(this); }

    // Uploads may all have ended while the sync run is still finishing, hence the second test.
    // uploaded_ is a set of ids, so a playlist uploaded twice counts once.
    bool allOnWatch(size_t playlists) const { return uploaded_.size() == playlists && !manager_.isSyncing(); }
    bool failed() const { return failed_ > 0; }
    // Spans from the first start to the last end, gaps between runs included: runs from 1 s to 3 s
    // and from 5 s to 9 s give 8 s. It is 0 while no run has ended after the start.
    double syncSeconds() const { return ended_ > started_ ? secondsBetween(started_, ended_) : 0; }
    double syncProcessorSeconds() const { return ended_ > started_ ? processorAtEnd_ - processorAtStart_ : 0; }
    int runs() const { return runs_; }

private:
    void playlistsSyncManagerDidStartSync(KXPlaylistsSyncManager&) override {
        ++runs_;
        // A default time point marks that no sync has started yet. Later runs are counted but
        // leave the first start as it is.
        if (started_ != Clock::time_point{}) return;
        started_ = Clock::now();
        processorAtStart_ = benchsupport::processorSeconds();
    }
    void playlistsSyncManagerDidFinishOperation(KXPlaylistsSyncManager&, const OperationPtr& operation) override {
        // Operations other than uploads count neither as success nor as failure.
        if (!operation->isUpload()) return;
        const auto status = operation->getStatus();
        if (status.state == Music::SyncServiceOperation::STATE_FINISHED && !status.error)
            uploaded_.insert(operation->getPlaylistId());
        else
            ++failed_;
    }
    void playlistsSyncManagerDidFinishSyncWithResult(KXPlaylistsSyncManager&, const ResultPtr&) override {
        // Overwritten at the end of each run, so the last one stands.
        ended_ = Clock::now();
        processorAtEnd_ = benchsupport::processorSeconds();
    }

    KXPlaylistsSyncManager& manager_;
    Clock::time_point started_{}, ended_{};
    double processorAtStart_ = 0, processorAtEnd_ = 0;
    std::set<std::string> uploaded_;
    int failed_ = 0;
    int runs_ = 0;
};

// The result tells which back end is in use. runScreenSide relies on it before casting the window
// to the GTK type, so it may be true only when the GTK one was installed.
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
    // The trackers are fetched on another thread while this one keeps its event loop running. The
    // wait of 0 s only asks whether the result is ready and never blocks the loop.
    auto trackers = std::async(std::launch::async, [&context, keeper] { return context.getTrackers(keeper); });
    if (!runUntil([&] { return trackers.wait_for(0s) == std::future_status::ready; }, 1min)) return false;
    const auto found = trackers.get();
    if (found.isError() || found.value()->empty()) return false;
    // Uses the first tracker found; the test above has ruled out an empty list. The tokens are
    // read from the keeper only now, after the request that was given the same keeper.
    return context.loginManager().logInWithCredentials(keeper->currentTokens(), found.value()->front(), {});
}

// A name without a playlist adds nothing, and a name borne by two playlists adds both ids. The
// caller compares the number of ids with the number of names to see whether all are there.
std::vector<std::string> idsOf(KXMusicContext& context, const std::vector<std::string>& names) {
    std::vector<std::string> ids;
    for (const auto& name : names)
        for (const auto& [id, playlist] : context.localPlaylistsManager().playlists())
            if (playlist->getName() == name) ids.push_back(id);
    return ids;
}

// Takes the figures by value and keeps what was measured so far, so a failed transfer still
// reports its times. A reason longer than the field is cut to fit.
ScreenFigures failure(ScreenFigures figures, const char* why) {
    std::snprintf(figures.why, sizeof figures.why, "%s", why);
    figures.ok = false;
    return figures;
}

// FORMAT may use at most one conversion, for a double. The flush makes progress appear at once
// even when the output is a pipe.
void say(const char* format, double seconds = 0) {
    std::printf(format, seconds);
    std::fflush(stdout);
}

}  // namespace

std::string encode(const ScreenSetUp& setUp) {
    std::string text = setUp.music + "\n" + setUp.davURL + "\n" + setUp.pskHex + "\n" + std::to_string(setUp.sitePort) +
                       "\n" + setUp.siteCA + "\n" + (setUp.headless ? "1" : "0") + (setUp.standIn ? "1" : "0") + "\n" +
                       std::to_string(setUp.transferLimitSeconds) + "\n";
    for (const auto& name : setUp.playlistNames) text += name + "\n";
    return text;
}

ScreenSetUp decode(const std::string& text) {
    std::istringstream lines(text);
    ScreenSetUp setUp;
    std::string port, flags, limit;
    std::getline(lines, setUp.music);
    std::getline(lines, setUp.davURL);
    std::getline(lines, setUp.pskHex);
    std::getline(lines, port);
    std::getline(lines, setUp.siteCA);
    std::getline(lines, flags);
    std::getline(lines, limit);
    // A missing or unreadable number becomes 0, replacing the default limit of the structure too.
    setUp.transferLimitSeconds = std::atoi(limit.c_str());
    setUp.sitePort = std::atoi(port.c_str());
    // A flags line of any length but two leaves both flags false.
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

    // The window is made first because the main screen needs it as its parent. Its size here is
    // provisional; the frame is set again once the screen can tell its own.
    auto window = platform::ui::Backend::current().createWindow({{40, 40, 640, 480}, "Music", true, true});
    std::unique_ptr<Screen> screen;
    if (setUp.standIn)
        screen = std::make_unique<FollowerWithList>(context);
    else
        screen = std::make_unique<MainScreen>(context, window);
    const auto size = screen->size();
    window->setFrame({40, 40, static_cast<int>(size.width), static_cast<int>(size.height)});
    window->setContentView(screen->view());
    window->makeKeyAndOrderFront();
    auto& refresh = context->refreshManager();
    // The main screen starts the refresh the flow left pending; the stand-in is told to.
    if (setUp.standIn) refresh.refreshWithType(KXMusicRefreshTypeFull);
    const auto shown = [&] {
        // The order matters: settled() assures that data() isn't null before the last line reads
        // it. The ids have to match the names in number exactly, so each name should belong to one
        // local playlist.
        return !refresh.isRefreshing() && context->deviceDataProvider().currentData() &&
               idsOf(*context, setUp.playlistNames).size() == setUp.playlistNames.size() && screen->settled() &&
               screen->data()->allPlaylists().size() >= setUp.playlistNames.size();
    };
    if (!runUntil(shown, 2min)) {
        char why[200];
        std::snprintf(why, sizeof why,
                      "not shown: refreshing %d, watch read %d, playlists found %zu, screen settled %d, rows %zu",
                      refresh.isRefreshing(), context->deviceDataProvider().currentData() != nullptr,
                      idsOf(*context, setUp.playlistNames).size(), screen->settled(),
                      screen->data() ? screen->data()->allPlaylists().size() : 0);
        return failure(figures, why);
    }
    // The cast to the GTK window holds only with the GTK back end.
    if (figures.gtk)
        benchsupport::waitForFirstFrame(
            GTK_WIDGET(static_cast<platform::ui::gtk::GtkUiWindow&>(*window).nativeWindow()), [] { return true; });
    platform::EventLoop::main().runFor(500ms);
    say("screen: the playlists and the watch shown after %.1f s; ticking\n", secondsBetween(began, Clock::now()));

    benchsupport::MainLoopProbe probe;
    probe.start();
    platform::EventLoop::main().runFor(1s);
    // A baseline of one second with nothing ticked, taken with the same probe that is started
    // again for the transfer.
    const auto idle = probe.stop();
    figures.idleBusyMsPerSecond = idle.meanBusyMsPerSecond();
    figures.idleLongestStallMs = idle.longestStallMs;

    // Listens before the first tick, so that the start of the first sync isn't missed.
    SyncWatch sync(context->playlistsSyncManager());
    const benchsupport::ThreadsAtWork threads;
    const double processorAtTicks = benchsupport::processorSeconds();
    probe.start();
    const auto ticked = Clock::now();
    const auto ids = idsOf(*context, setUp.playlistNames);
    figures.clicked = tick(*screen, ids);
    say("screen: ticked after %.2f s\n", secondsBetween(ticked, Clock::now()));
    // Ends at the first failed upload too, rather than waiting out the limit. So done being true
    // doesn't mean success, and failed() is asked again below.
    const bool done = runUntil([&] { return sync.allOnWatch(ids.size()) || sync.failed(); },
                               std::chrono::seconds(setUp.transferLimitSeconds));
    // The clocks are read before the probe is stopped, which keeps the cost of stopping it out of
    // them.
    figures.tickToEndSeconds = secondsBetween(ticked, Clock::now());
    figures.tickToEndProcessorSeconds = benchsupport::processorSeconds() - processorAtTicks;
    figures.threads = threads.count() - 1;  // the probe's watcher, still running, is the benchmark's
    figures.loop = probe.stop();
    figures.syncSeconds = sync.syncSeconds();
    figures.syncProcessorSeconds = sync.syncProcessorSeconds();
    figures.syncRuns = sync.runs();
    if (!done || sync.failed())
        return failure(figures, done ? "a playlist's upload failed" : "the transfer did not end");
    figures.ok = true;
    say("screen: the transfer ended after %.2f s\n", figures.tickToEndSeconds);
    // The screen goes while its window and the context still exist. The context is declared before
    // both and before the sync listener, so it is released after them on the early returns as
    // well.
    screen.reset();
    window->close();
    return figures;
}

}  // namespace screenbench
