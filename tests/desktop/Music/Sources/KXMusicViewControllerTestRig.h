#pragma once
// The main music screen's test rig: a real music context against the real
// WebDAV server (Apache behind stunnel, TLS with the pre-shared key) and the
// web API stand-in, signed in, with three M3U playlists on this computer and
// a user-made playlists store of its own; the screen as the flow makes it,
// the usage events it records, and what a person does on it. BASE is the
// GoogleTest fixture it builds on (::testing::Test with the headless back end
// installed, or the GTK fixture). The program runs in a network namespace of
// its own (loopback only).

#include <gtest/gtest.h>

#include <signal.h>

#include <future>
#include <map>
#include <set>
#include <type_traits>

#include "desktop/Music/Sources/UI/Screens/KXMusicViewController.h"
#include "desktop/Music/Sources/Library/KXInternalPlaylistStore.h"
#include "desktop/Music/Sources/Model/KXPlaylistItem.h"
#include "desktop/Music/Sources/UI/Views/KXBlockingOverlayView.h"
#include "desktop/Music/Sources/UI/Analytics/KXMusicAnalytics.h"
#include "desktop/Music/Sources/UI/Screens/KXMusicErrorPanel.h"
#include "desktop/Music/Sources/UI/Views/KXMusicStorageBar.h"
#include "desktop/Music/Sources/UI/Views/KXMusicTransferCompleteNotice.h"
#include "desktop/Music/Sources/UI/Views/KXMusicTransferStatusLine.h"
#include "desktop/Music/Sources/UI/Views/KXPlaylistCellView.h"
#include "desktop/Music/Sources/UI/Views/KXPlaylistStatusView.h"
#include "desktop/Music/Sources/UI/Screens/KXTracksViewController.h"
#include "desktop/Utils/Views/KXTextField.h"
#include "platform/base/EventLoop.h"
#include "platform/headless/HeadlessBackend.h"
#include "platform/headless/HeadlessButton.h"
#include "platform/headless/HeadlessListView.h"
#include "tests/common/ClientCommon/Music/Engine/WatchFolder.h"
#include "tests/desktop/Music/Sources/MusicContextFixture.h"
#include "tests/desktop/Music/Sources/MusicLiveTestSupport.h"
#include "tests/support/TestEnvironment.h"

namespace mainscreentest {

using testsupport::dav::DavServer;
using HeadlessBackend = platform::ui::headless::HeadlessBackend;

// The M3U playlists of this computer, and the tracks each lists.
inline const std::map<std::string, std::vector<std::string>> kPlaylists = {
    {"Keep", {"a"}},
    {"First", {"b", "c"}},
    {"Late", {"d"}},
};

template <class Base>
class MainScreenFixture : public Base {
protected:
    static void SetUpTestSuite() { peers_ = musiclivetest::LivePeers::start({.names = {"a", "b", "c", "d"}}); }
    static void TearDownTestSuite() { peers_.reset(); }

    void SetUp() override {
        Base::SetUp();
        if (Base::IsSkipped()) return;
        if (!peers_->beginTest()) return;
        if constexpr (std::is_same_v<Base, ::testing::Test>) {
            auto b = std::make_unique<HeadlessBackend>();
            headless_ = b.get();
            platform::ui::Backend::install(std::move(b));
        }
        KXMusicAnalytics::setSink([this](const KXMusicAnalyticsEvent& event) { events_.push_back(event); });
        peers_->signIn("screen-access", "screen-refresh");
        root_ = testsupport::makeTempDir("screen");
        const std::string music = musiclivetest::LivePeers::musicFolderIn(root_);
        peers_->writePlaylists(music, kPlaylists);
        store_ = std::make_unique<KXInternalPlaylistStore>(root_ + "/playlists.db");
        auto options = musiclivetest::contextOptions(*peers_->site);
        options.libraryXmlPaths = {root_ + "/Library.xml"};
        options.playlistStore = store_.get();
        context_ = musictest::makeContext(std::move(options), root_ + "/settings.plist");
        musiclivetest::pointAt(context_->settings(), music, server());
        signIn();
    }

    void TearDown() override {
        screen_.reset();
        musiclivetest::closeContext(context_);
        KXMusicAnalytics::setSink(nullptr);
        if (watchStopped_) reviveWatch();
        if (headless_) platform::ui::Backend::install(nullptr);
        Base::TearDown();
    }

    void signIn() { musiclivetest::signIn(context_, "screen-access", "screen-refresh"); }

    // The screen as the flow makes it at the start, opened; shown once it
    // lists every playlist of this computer and the storage bar is filled.
    void openScreen(KXMusicViewController::Timing timing = quick()) {
        screen_ = KXMusicViewController::newInstanceWithContext(context_, KXMusicRefreshTypeFull, timing);
        screen_->open();
        ASSERT_TRUE(screen_->isOpen());
        ASSERT_TRUE(runUntilState([&] { return settled() && rows() == kPlaylists.size() + extraRows_; }))
            << "the list never showed the playlists: " << describe();
    }
    static KXMusicViewController::Timing quick() {
        KXMusicViewController::Timing timing;
        timing.autoConnectionRetryTimeout = 0.5;
        timing.syncUIUpdateInterval = 0.05;
        timing.giveUpInterval = 600;
        return timing;
    }

    static bool runUntilState(const std::function<bool()>& done) {
        return platform::EventLoop::main().runUntil(done, std::chrono::minutes(2));
    }

    // Nothing refreshes, syncs or loads, and the last plan asks for nothing.
    bool settled() const {
        if (!screen_->data() || screen_->dataLoader()->isLoading()) return false;
        if (context_->refreshManager().isRefreshing() || context_->playlistsSyncManager().isSyncing()) return false;
        const auto params = screen_->data()->syncParams();
        return params.toUpload.empty() && params.toDelete.empty() && screen_->storageBar().totalSize() > 0;
    }
    std::string describe() const {
        std::string text = "data " + std::to_string(screen_->data() != nullptr);
        text += " loading " + std::to_string(screen_->dataLoader()->isLoading());
        text += " refreshing " + std::to_string(context_->refreshManager().isRefreshing());
        text += " syncing " + std::to_string(context_->playlistsSyncManager().isSyncing());
        text += " bar " + std::to_string(screen_->storageBar().items().size());
        text += " rows " + std::to_string(rows());
        text += " error " + std::to_string(context_->errorsController().currentError());
        const auto status = context_->deviceManager().connectionStatus();
        text += " state " + std::to_string(status.state_) + "/" + std::to_string(status.disconnectionReason_);
        const auto& reconnect = screen_->autoConnectionController();
        text += " auto " + std::string(!reconnect ? "none" : reconnect->isStarted() ? "started" : "stopped");
        text += " marks " + std::to_string(context_->playlistsSelection().selectedPlaylists().size());
        const auto result = context_->playlistsSyncManager().lastResult();
        if (result) text += " result " + std::to_string(result->getType()) + "/" + std::to_string(result->getError());
        if (screen_->data()) {
            const auto params = screen_->data()->syncParams();
            text += " plan " + std::to_string(params.toUpload.size()) + "/" + std::to_string(params.toDelete.size());
        }
        return text;
    }
    size_t rows() const { return screen_->playlistsViewController()->playlistsTable()->numberOfRows(); }
    std::optional<size_t> rowOf(const std::string& name) const {
        const auto& all = screen_->data()->allPlaylists();
        for (size_t i = 0; i < all.size(); ++i)
            if (all[i]->name() == name) return i;
        return std::nullopt;
    }
    // Where on the screen a person clicks the name of NAME's row, once the
    // row's view lies at its row's place in the list; none if it never does.
    std::optional<platform::ui::Point> rowNameOnScreen(const std::string& name) const {
        const auto row = rowOf(name);
        const auto cell = row ? screen_->playlistsViewController()->cellViewForRow(*row) : nullptr;
        if (!cell) return std::nullopt;
        auto& backend = platform::ui::Backend::current();
        const auto& table = *screen_->playlistsViewController()->playlistsTable();
        const bool placed = runUntilState([&] {
            const auto top = backend.screenPointOfView(table, {0, 0});
            const auto at = backend.screenPointOfView(*cell->platformView(), {0, 0});
            return top && at && at->y == top->y + double(*row * KXPlaylistCellView::kHeight);
        });
        if (!placed) return std::nullopt;
        return backend.screenPointOfView(*cell->platformView(), {120, cell->frame().height / 2.0});
    }
    std::string idOf(const std::string& name) const {
        const auto row = rowOf(name);
        return row ? screen_->data()->allPlaylists()[*row]->playlistId() : std::string();
    }
    KXPlaylistSyncState rowState(const std::string& name) const {
        const auto item = screen_->data() ? screen_->data()->itemForPlaylistWithId(idOf(name)) : nullptr;
        return item ? item->determineSyncState() : KXPlaylistSyncStateNone;
    }
    static bool press(KXButton& button) {
        return static_cast<platform::ui::headless::HeadlessButton&>(*button.platformButton()).press();
    }
    // A click on the check box of the row NAME, as the person makes it.
    bool tick(const std::string& name) {
        const auto row = rowOf(name);
        const auto cell = row ? screen_->playlistsViewController()->cellViewForRow(*row) : nullptr;
        return cell && press(*cell->statusView()->imageButton());
    }
    // A click on the row NAME (not on its check box).
    bool clickRow(const std::string& name) {
        const auto row = rowOf(name);
        auto& table = static_cast<platform::ui::headless::HeadlessListView&>(
            *screen_->playlistsViewController()->playlistsTable());
        return row && table.clickRow(*row);
    }
    size_t eventsOf(const std::string& element) const {
        size_t count = 0;
        for (const auto& event : events_) count += event.element == element;
        return count;
    }
    bool connectionPanelShown() const {
        auto& panel = screen_->errorPanel();
        return panel.isPanelShown() && !panel.overlayView()->isHidden();
    }

    static std::string track(const std::string& name) { return peers_->track(name); }

    // The web service holds its answer to the next booking of storage until
    // releaseBooking(): the run waits at the upload that asked for it.
    static void holdNextBooking() { musiclivetest::holdNextBooking(*peers_->site); }
    static void releaseBooking() { musiclivetest::releaseBooking(*peers_->site); }
    void stopWatch() {
        watchStopped_ = true;
        server().kill(DavServer::Part::Stunnel, SIGKILL);
        server().kill(DavServer::Part::Apache, SIGKILL);
    }
    void reviveWatch() {
        std::string whyNot;
        ASSERT_TRUE(server().revive(&whyNot)) << whyNot;
        watchStopped_ = false;
    }

    static DavServer& server() { return *peers_->server; }

    static inline std::unique_ptr<musiclivetest::LivePeers> peers_;
    HeadlessBackend* headless_ = nullptr;
    std::string root_;
    std::unique_ptr<KXInternalPlaylistStore> store_;
    std::shared_ptr<KXMusicContext> context_;
    std::shared_ptr<KXMusicViewController> screen_;
    std::vector<KXMusicAnalyticsEvent> events_;
    size_t extraRows_ = 0;
    bool watchStopped_ = false;
};

}  // namespace mainscreentest
