// The main music screen on a real music context against the real WebDAV
// server (Apache behind stunnel, TLS with the pre-shared key) and the web
// API stand-in, with the headless back end: the test acts as the person
// (the rows' check boxes, a click on a row, the buttons, the alert's answer)
// and reads what the screen shows. Shown here: a transfer from the tick to
// the completion notice, the deletion of a user-made playlist, a watch that
// goes away (with and without a failed sync) and comes back, and a page
// closed or a user signed out while a transfer runs.
//
// The program runs in a network namespace of its own (loopback only).

#include "desktop/Music/Sources/UI/KXMusicViewController.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <signal.h>

#include <filesystem>
#include <future>
#include <map>
#include <set>

#include "common/ClientCommon/Site/OktuService.h"
#include "desktop/HTTPClient/HTTPClient/KXHTTPClient.h"
#include "desktop/Music/Sources/Library/KXInternalPlaylistStore.h"
#include "desktop/Music/Sources/Model/KXPlaylistItem.h"
#include "desktop/Music/Sources/UI/KXBlockingOverlayView.h"
#include "desktop/Music/Sources/UI/KXMusicAnalytics.h"
#include "desktop/Music/Sources/UI/KXMusicErrorPanel.h"
#include "desktop/Music/Sources/UI/KXMusicStorageBar.h"
#include "desktop/Music/Sources/UI/KXMusicTransferCompleteNotice.h"
#include "desktop/Music/Sources/UI/KXMusicTransferStatusLine.h"
#include "desktop/Music/Sources/UI/KXPlaylistCellView.h"
#include "desktop/Music/Sources/UI/KXPlaylistStatusView.h"
#include "desktop/Music/Sources/UI/KXTracksViewController.h"
#include "desktop/Utils/Views/KXTextField.h"
#include "platform/base/EventLoop.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/headless/HeadlessBackend.h"
#include "platform/headless/HeadlessButton.h"
#include "platform/headless/HeadlessListView.h"
#include "tests/common/ClientCommon/Music/Engine/WatchFolder.h"
#include "tests/desktop/Music/AudioFixtures.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/dav/DavServerSuite.h"
#include "tests/support/netns/OwnNetwork.h"
#include "tests/support/site/SiteStandIn.h"
#include "tools/watch-music/SyncSetUp.h"

namespace {

namespace fs = std::filesystem;
using testsupport::dav::DavServer;
using HeadlessBackend = platform::ui::headless::HeadlessBackend;

constexpr const char* kWireId = "AABBCCDDEEFF";

// The M3U playlists of this computer, and the tracks each lists.
const std::map<std::string, std::vector<std::string>> kPlaylists = {
    {"Keep", {"a"}}, {"First", {"b", "c"}}, {"Late", {"d"}},
};

class KXMusicViewControllerTest : public testsupport::dav::DavServerSuite {
protected:
    static void SetUpTestSuite() {
        if (!testsupport::netns::inOwnNetwork(&whyNot_)) return;
        KXHTTPClientInitGlobal();
        DavServerSuite::SetUpTestSuite();
        site_ = new testsupport::site::SiteStandIn;
        if (!site_->start(&whyNot_)) return;
        folder_ = new std::string(testsupport::makeTempDir("tracks"));
        made_ = true;
        int seconds = 3;
        for (const char* name : {"a", "b", "c", "d"})
            made_ = made_ && audiotest::makeTone(track(name), seconds++, 44100, 2, "",
                                                 {"-metadata", std::string("title=Tone ") + name});
    }
    static void TearDownTestSuite() {
        delete site_;
        site_ = nullptr;
        DavServerSuite::TearDownTestSuite();
    }

    void setUpWithServer() override {
        if (!site_ || site_->port() == 0) GTEST_SKIP() << whyNot_;
        ASSERT_TRUE(made_) << "ffmpeg could not make the tracks";
        auto b = std::make_unique<HeadlessBackend>();
        backend_ = b.get();
        platform::ui::Backend::install(std::move(b));
        KXMusicAnalytics::setSink([this](const KXMusicAnalyticsEvent& event) { events_.push_back(event); });
        enginetest::removeBelow(server(), "/personal");
        site_->control("clear", Json::Value(Json::objectValue));
        site_->setTokens("screen-access", "screen-refresh");
        site_->setMusicWatch(kWireId);
        root_ = testsupport::makeTempDir("screen");
        const std::string music = root_ + "/Music";
        fs::create_directories(music);
        for (const auto& [name, tracks] : kPlaylists) {
            std::string m3u = "#EXTM3U\n";
            for (const auto& t : tracks) m3u += "#EXTINF:3,Tone " + t + "\n" + track(t) + "\n";
            testsupport::writeFile(music + "/" + name + ".m3u", m3u);
        }
        store_ = std::make_unique<KXInternalPlaylistStore>(root_ + "/playlists.db");
        KXMusicContext::Options options;
        options.requestHandler = watchmusic::makeSiteRequestHandler(
            watchmusic::SiteAddress{"127.0.0.1", site_->port()}, site_->caFile());
        options.defaults = platform::UserDefaults::atPath(root_ + "/settings.plist");
        options.libraryXmlPaths = {root_ + "/Library.xml"};
        options.playlistStore = store_.get();
        context_ = KXMusicContext::initWithEnvinronment(0, std::move(options));
        auto& settings = context_->settings();
        settings.setMusicFolders({music});
        settings.setSearchITunes(false);
        settings.setConnectionString(server().httpsURL());
        settings.setPSK(server().pskHex());
        settings.setUseTLS(true);
        signIn();
    }

    void TearDown() override {
        screen_.reset();
        if (context_) {
            context_->waitForPendingWrites();
            context_->deviceManager().unbind();
            platform::EventLoop::main().drain();
            context_.reset();
        }
        KXMusicAnalytics::setSink(nullptr);
        if (watchStopped_) reviveWatch();
        if (backend_) platform::ui::Backend::install(nullptr);
    }

    void signIn() {
        const auto keeper = KXMusicContext::signInTokens(Site::OAuth("screen-access", "screen-refresh"));
        auto context = context_;
        auto trackers = std::async(std::launch::async, [context, keeper] { return context->getTrackers(keeper); });
        ASSERT_TRUE(runUntil([&] { return trackers.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        const auto found = trackers.get();
        ASSERT_FALSE(found.isError());
        ASSERT_FALSE(found.value()->empty());
        ASSERT_TRUE(
            context_->loginManager().logInWithCredentials(keeper->currentTokens(), found.value()->front(), {}));
    }

    // The screen as the flow makes it at the start, opened; shown once it
    // lists every playlist of this computer and the storage bar is filled.
    void openScreen(KXMusicViewController::Timing timing = quick()) {
        screen_ = KXMusicViewController::newInstanceWithContext(context_, KXMusicRefreshTypeFull, timing);
        screen_->open();
        ASSERT_TRUE(screen_->isOpen());
        ASSERT_TRUE(runUntil([&] { return settled() && rows() == kPlaylists.size() + extraRows_; }))
            << "the list never showed the playlists: " << describe();
    }
    static KXMusicViewController::Timing quick() {
        KXMusicViewController::Timing timing;
        timing.autoConnectionRetryTimeout = 0.5;
        timing.syncUIUpdateInterval = 0.05;
        timing.giveUpInterval = 600;
        return timing;
    }

    static bool runUntil(const std::function<bool()>& done) {
        return platform::EventLoop::main().runUntil(done, std::chrono::seconds(60));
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
        text += " state " + std::to_string(status._state) + "/" + std::to_string(status._disconnectionReason);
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

    static std::string track(const std::string& name) { return *folder_ + "/" + name + ".mp3"; }

    // The web service holds its answer to the next booking of storage until
    // releaseBooking(): the run waits at the upload that asked for it.
    static void holdNextBooking() {
        Json::Value held;
        held["path"] = std::string("/oktu/v1/") + Site::OktuService::EKCBCHJD_VOJLX_ID;
        held["kind"] = "held";
        held["times"] = 1;
        site_->fault(held);
    }
    static void releaseBooking() { site_->control("release", Json::Value(Json::objectValue)); }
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

    static inline testsupport::site::SiteStandIn* site_ = nullptr;
    static inline std::string whyNot_;
    static inline std::string* folder_ = nullptr;
    static inline bool made_ = false;
    HeadlessBackend* backend_ = nullptr;
    std::string root_;
    std::unique_ptr<KXInternalPlaylistStore> store_;
    std::shared_ptr<KXMusicContext> context_;
    std::shared_ptr<KXMusicViewController> screen_;
    std::vector<KXMusicAnalyticsEvent> events_;
    size_t extraRows_ = 0;
    bool watchStopped_ = false;
};

// The list with every playlist and the storage bar; a tick on a row's check
// box starts the transfer, which the status line follows (the playlist's
// position and name) and which ends with the completion notice and the row
// Synced. The playlists' load events go out once per finished refresh.
TEST_F(KXMusicViewControllerTest, ATickedPlaylistIsTransferredWithTheStatusLineAndTheNotice) {
    ASSERT_NO_FATAL_FAILURE(openScreen());
    EXPECT_EQ(screen_->titleLabel().stringValue(), "Music");
    EXPECT_EQ(screen_->headerButton(), KXMusicViewController::HeaderButton::Settings);
    EXPECT_FALSE(screen_->isPlaylistDetailsViewVisible());
    EXPECT_EQ(screen_->pendingRefreshType(), KXMusicRefreshTypeNone) << "the refresh of the start ran";
    EXPECT_GT(screen_->storageBar().totalSize(), 0);
    ASSERT_TRUE(runUntil([&] { return eventsOf("Playlist Loads") == kPlaylists.size(); }));
    const auto left = screen_->transferStatusLine().shownTexts().left.value_or("");
    EXPECT_TRUE(left.size() > 8 && left.substr(left.size() - 8) == " Storage") << left;
    EXPECT_EQ(screen_->transferStatusLine().shownTexts().middle, std::nullopt);

    holdNextBooking();
    ASSERT_TRUE(tick("First"));
    ASSERT_TRUE(runUntil([&] {
        const auto texts = screen_->transferStatusLine().shownTexts();
        return texts.middle == "Playlist 1/1" && texts.right == "First";
    })) << "the status line never showed the upload";
    EXPECT_TRUE(screen_->isSyncUIUpdateScheduled());
    releaseBooking();

    ASSERT_TRUE(runUntil([&] {
        return screen_->completionNotice().isShown() && settled() && rowState("First") == KXPlaylistSyncStateSynced;
    })) << "the transfer did not end with the notice";
    EXPECT_EQ(screen_->completionNotice().notificationLabel()->stringValue(), "Transfer Complete");
    EXPECT_EQ(eventsOf("Transfer Complete"), 1u);
    EXPECT_FALSE(screen_->isSyncUIUpdateScheduled());
    EXPECT_EQ(screen_->transferStatusLine().shownTexts().middle, std::nullopt);
    EXPECT_EQ(eventsOf("Playlist Loads"), kPlaylists.size()) << "reloads without a refresh send no load events";
    EXPECT_EQ(enginetest::readWatch(server()).playlists.size(), 1u);
}

// A user-made playlist's details offer the delete button; a playlist of an
// M3U file does not. A Cancel keeps the playlist, an OK deletes it and
// brings the list back.
TEST_F(KXMusicViewControllerTest, DetailsOfAUserMadePlaylistOfferItsDeletion) {
    context_->localPlaylistsManager().internalPlaylistsManager().createPlaylist("Made Here");
    extraRows_ = 1;
    ASSERT_NO_FATAL_FAILURE(openScreen());
    ASSERT_TRUE(rowOf("Made Here"));

    ASSERT_TRUE(clickRow("Keep"));
    ASSERT_TRUE(screen_->isPlaylistDetailsViewVisible());
    EXPECT_EQ(screen_->titleLabel().stringValue(), "Playlist Details");
    EXPECT_EQ(screen_->headerButton(), KXMusicViewController::HeaderButton::Hidden);
    EXPECT_TRUE(screen_->settingsButton().isHidden());
    ASSERT_TRUE(press(screen_->pageBackButton())) << "back to the list";
    EXPECT_FALSE(screen_->isPlaylistDetailsViewVisible());

    ASSERT_TRUE(clickRow("Made Here"));
    ASSERT_TRUE(screen_->isPlaylistDetailsViewVisible());
    EXPECT_EQ(screen_->tracksViewController()->playlistItem()->playlist()->name(), "Made Here");
    EXPECT_EQ(screen_->headerButton(), KXMusicViewController::HeaderButton::Delete);
    EXPECT_FALSE(screen_->settingsButton().isHidden());

    backend_->setModalAlertResponder([](const platform::ui::Alert&) { return platform::ui::kAlertSecondButtonReturn; });
    ASSERT_TRUE(press(screen_->settingsButton()));
    ASSERT_EQ(backend_->modalAlerts().size(), 1u);
    const auto& alert = backend_->modalAlerts().front();
    EXPECT_EQ(alert.messageText, "Delete Playlist");
    EXPECT_EQ(alert.informativeText, "Are you sure you want to delete this playlist?\nThis action cannot be undone.");
    EXPECT_EQ(alert.buttons, (std::vector<std::string>{"OK", "Cancel"}));
    EXPECT_TRUE(screen_->isPlaylistDetailsViewVisible()) << "Cancel keeps the playlist";

    backend_->setModalAlertResponder([](const platform::ui::Alert&) { return platform::ui::kAlertFirstButtonReturn; });
    ASSERT_TRUE(press(screen_->settingsButton()));
    EXPECT_FALSE(screen_->isPlaylistDetailsViewVisible());
    EXPECT_EQ(screen_->headerButton(), KXMusicViewController::HeaderButton::Settings);
    ASSERT_TRUE(runUntil([&] { return settled() && !rowOf("Made Here"); }));
    EXPECT_EQ(rows(), kPlaylists.size());
}

// The watch goes away while a transfer waits: the interrupted-transfer panel
// with the overlay shows, no plan goes to the sync manager, and the give-up
// time passes without the marks being dropped (the loss came from a failed
// sync). Once the watch is back the panel goes and the transfer completes.
// Then the watch goes away outside a sync: the disconnection panel shows and
// after the give-up time the marks are dropped and the automatic connection
// stops; a reopened page reconnects and clears the panel.
TEST_F(KXMusicViewControllerTest, ALostWatchShowsThePanelAndGivesUpMarksUnlessASyncFailed) {
    auto timing = quick();
    timing.giveUpInterval = 3;
    ASSERT_NO_FATAL_FAILURE(openScreen(timing));

    holdNextBooking();
    ASSERT_TRUE(tick("First"));
    // The upload is under way (it waits for its booking) when the watch goes.
    ASSERT_TRUE(runUntil([&] { return context_->playlistsSyncManager().currentOperation() != nullptr; }));
    stopWatch();
    releaseBooking();
    auto& errors = context_->errorsController();
    ASSERT_TRUE(runUntil([&] {
        return errors.currentError() == KXMusicErrorTransferInterrupted && connectionPanelShown();
    })) << describe();
    EXPECT_EQ(screen_->errorPanel().errorPanelTitleLabel()->stringValue().rfind("Transfer interrupted because your ", 0),
              0u);
    // The give-up time passes: the marks stay, the automatic connection goes on.
    ASSERT_TRUE(runUntil([&] { return !screen_->isGiveUpTimerRunning(); }));
    EXPECT_TRUE(screen_->autoConnectionController()->isStarted());
    EXPECT_EQ(context_->playlistsSelection().stateForPlaylist(idOf("First")), KXPlaylistSelectionStateSelected);
    EXPECT_FALSE(context_->playlistsSyncManager().isSyncing()) << "a plan was handed over during the error";

    reviveWatch();
    ASSERT_TRUE(runUntil([&] {
        return errors.currentError() == KXMusicErrorNone && !screen_->errorPanel().isPanelShown() &&
               screen_->errorPanel().overlayView()->isHidden() && settled() &&
               rowState("First") == KXPlaylistSyncStateSynced;
    })) << "the panel stayed or the transfer did not complete";

    // Away outside a sync: a refresh finds it gone.
    stopWatch();
    context_->refreshManager().refreshWithType(KXMusicRefreshTypeFull);
    ASSERT_TRUE(runUntil([&] { return errors.currentError() == KXMusicErrorDeviceDisconnected && connectionPanelShown(); }));
    EXPECT_EQ(screen_->errorPanel().errorPanelTitleLabel()->stringValue().rfind("Could not sync because your ", 0), 0u);
    context_->playlistsSelection().selectPlaylist(idOf("Late"), KXPlaylistSelectionTriggerUser);
    ASSERT_TRUE(runUntil([&] {
        return context_->playlistsSelection().selectedPlaylists().empty() &&
               !screen_->autoConnectionController()->isStarted();
    })) << "the marks were not given up";
    EXPECT_FALSE(context_->playlistsSyncManager().isSyncing());

    reviveWatch();
    screen_->close();
    screen_->open();
    ASSERT_TRUE(runUntil([&] {
        return errors.currentError() == KXMusicErrorNone && !screen_->errorPanel().isPanelShown() && settled();
    }));
}

// The page closes while a transfer runs: the transfer goes on to its end (the
// context owns it) and nothing reaches the closed page. A sign-out during a
// transfer ends it without a crash and hands over no plan afterwards.
TEST_F(KXMusicViewControllerTest, ATransferOutlivesItsClosedPageAndASignOutEndsIt) {
    ASSERT_NO_FATAL_FAILURE(openScreen());
    holdNextBooking();
    ASSERT_TRUE(tick("First"));
    ASSERT_TRUE(runUntil([&] { return context_->playlistsSyncManager().currentOperation() != nullptr; }));
    screen_->close();
    const int reloads = screen_->reloadCount();
    const size_t eventsBefore = events_.size();
    releaseBooking();
    auto& sync = context_->playlistsSyncManager();
    ASSERT_TRUE(runUntil([&] { return !sync.isSyncing() && sync.lastResult(); })) << describe();
    EXPECT_EQ(sync.lastResult()->getType(), Music::ServiceResult::SUCCESS);
    EXPECT_EQ(enginetest::readWatch(server()).playlists.size(), 1u);
    platform::EventLoop::main().drain();
    EXPECT_EQ(screen_->reloadCount(), reloads) << "a result reached the closed page";
    EXPECT_FALSE(screen_->completionNotice().isShown());
    EXPECT_FALSE(screen_->isSyncUIUpdateScheduled());
    EXPECT_EQ(events_.size(), eventsBefore);
    EXPECT_EQ(screen_->playlistsViewController()->delegate(), nullptr);

    // Reopened, it shows the transfer's outcome.
    screen_->open();
    ASSERT_TRUE(runUntil([&] { return settled() && rowState("First") == KXPlaylistSyncStateSynced; }));

    holdNextBooking();
    ASSERT_TRUE(tick("Late"));
    ASSERT_TRUE(runUntil([&] { return sync.currentOperation() != nullptr; }));
    context_->loginManager().logOutAndReset(true);
    releaseBooking();
    ASSERT_TRUE(runUntil([&] { return !sync.isSyncing() && !screen_->dataLoader()->isLoading(); }));
    platform::EventLoop::main().drain();
    EXPECT_FALSE(sync.isSyncing()) << "a plan was handed over after the sign-out";
    EXPECT_TRUE(screen_->isOpen());
    // Signed out there is no watch to wait for: no disconnection shows and
    // the marks are not given up.
    EXPECT_EQ(context_->errorsController().currentError(), KXMusicErrorNone);
    EXPECT_FALSE(screen_->autoConnectionController()->isStarted());
    EXPECT_FALSE(screen_->isGiveUpTimerRunning());
    EXPECT_FALSE(screen_->errorPanel().isPanelShown());
    EXPECT_EQ(context_->playlistsSelection().stateForPlaylist(idOf("Late")), KXPlaylistSelectionStateSelected);
    screen_.reset();
}

}  // namespace
