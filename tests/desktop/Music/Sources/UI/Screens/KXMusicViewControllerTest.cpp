// The main music screen on a real music context against the real WebDAV
// server and the web API stand-in (KXMusicViewControllerTestRig.h), with the
// headless back end: the test acts as the person (the rows' check boxes, a
// click on a row, the buttons, the alert's answer) and reads what the screen
// shows. Shown here: a transfer from the tick to the completion notice, the
// deletion of a user-made playlist, a watch that goes away (with and without
// a failed sync) and comes back, and a page closed or a user signed out while
// a transfer runs.

#include "desktop/Music/Sources/UI/Screens/KXMusicViewController.h"

#include "tests/desktop/Music/Sources/KXMusicViewControllerTestRig.h"

namespace {

using namespace mainscreentest;
using KXMusicViewControllerTest = MainScreenFixture<::testing::Test>;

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
    ASSERT_TRUE(runUntilState([&] { return eventsOf("Playlist Loads") == kPlaylists.size(); }));
    const auto left = screen_->transferStatusLine().shownTexts().left.value_or("");
    EXPECT_TRUE(left.size() > 8 && left.substr(left.size() - 8) == " Storage") << left;
    EXPECT_EQ(screen_->transferStatusLine().shownTexts().middle, std::nullopt);

    holdNextBooking();
    ASSERT_TRUE(tick("First"));
    ASSERT_TRUE(runUntilState([&] {
        const auto texts = screen_->transferStatusLine().shownTexts();
        return texts.middle == "Playlist 1/1" && texts.right == "First";
    })) << "the status line never showed the upload";
    EXPECT_TRUE(screen_->isSyncUIUpdateScheduled());
    releaseBooking();

    ASSERT_TRUE(runUntilState([&] {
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

    headless_->setModalAlertResponder(
        [](const platform::ui::Alert&) { return platform::ui::kAlertSecondButtonReturn; });
    ASSERT_TRUE(press(screen_->settingsButton()));
    ASSERT_EQ(headless_->modalAlerts().size(), 1u);
    const auto& alert = headless_->modalAlerts().front();
    EXPECT_EQ(alert.messageText, "Delete Playlist");
    EXPECT_EQ(alert.informativeText, "Are you sure you want to delete this playlist?\nThis action cannot be undone.");
    EXPECT_EQ(alert.buttons, (std::vector<std::string>{"OK", "Cancel"}));
    EXPECT_TRUE(screen_->isPlaylistDetailsViewVisible()) << "Cancel keeps the playlist";

    headless_->setModalAlertResponder([](const platform::ui::Alert&) { return platform::ui::kAlertFirstButtonReturn; });
    ASSERT_TRUE(press(screen_->settingsButton()));
    EXPECT_FALSE(screen_->isPlaylistDetailsViewVisible());
    EXPECT_EQ(screen_->headerButton(), KXMusicViewController::HeaderButton::Settings);
    ASSERT_TRUE(runUntilState([&] { return settled() && !rowOf("Made Here"); }));
    EXPECT_EQ(rows(), kPlaylists.size());
}

// A playlist only on the watch shows no delete button in its details; when
// the watch comes back from a refresh without it, the details give way to
// the list.
TEST_F(KXMusicViewControllerTest, DetailsOfAPlaylistTheWatchNoLongerHoldsGiveWayToTheList) {
    enginetest::putPlaylist(server(), enginetest::watchPlaylist("away", "Away Mix", "W", 2));
    extraRows_ = 1;
    ASSERT_NO_FATAL_FAILURE(openScreen());
    ASSERT_TRUE(clickRow("Away Mix"));
    ASSERT_TRUE(screen_->isPlaylistDetailsViewVisible());
    EXPECT_EQ(screen_->headerButton(), KXMusicViewController::HeaderButton::Hidden);

    enginetest::removeBelow(server(), "/personal");
    context_->refreshManager().refreshWithType(KXMusicRefreshTypeFull);
    ASSERT_TRUE(runUntilState([&] { return settled() && !rowOf("Away Mix"); })) << describe();
    EXPECT_FALSE(screen_->isPlaylistDetailsViewVisible());
    EXPECT_EQ(screen_->titleLabel().stringValue(), "Music");
    EXPECT_EQ(screen_->headerButton(), KXMusicViewController::HeaderButton::Settings);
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
    ASSERT_TRUE(runUntilState([&] { return context_->playlistsSyncManager().currentOperation() != nullptr; }));
    stopWatch();
    releaseBooking();
    auto& errors = context_->errorsController();
    ASSERT_TRUE(runUntilState([&] {
        return errors.currentError() == KXMusicErrorTransferInterrupted && connectionPanelShown();
    })) << describe();
    EXPECT_EQ(
        screen_->errorPanel().errorPanelTitleLabel()->stringValue().rfind("Transfer interrupted because your ", 0), 0u);
    // The give-up time passes: the marks stay, the automatic connection goes on.
    ASSERT_TRUE(runUntilState([&] { return !screen_->isGiveUpTimerRunning(); }));
    EXPECT_TRUE(screen_->autoConnectionController()->isStarted());
    EXPECT_EQ(context_->playlistsSelection().stateForPlaylist(idOf("First")), KXPlaylistSelectionStateSelected);
    EXPECT_FALSE(context_->playlistsSyncManager().isSyncing()) << "a plan was handed over during the error";

    reviveWatch();
    ASSERT_TRUE(runUntilState([&] {
        return errors.currentError() == KXMusicErrorNone && !screen_->errorPanel().isPanelShown() &&
               screen_->errorPanel().overlayView()->isHidden() && settled() &&
               rowState("First") == KXPlaylistSyncStateSynced;
    })) << "the panel stayed or the transfer did not complete";

    // Away outside a sync: a refresh finds it gone.
    stopWatch();
    context_->refreshManager().refreshWithType(KXMusicRefreshTypeFull);
    ASSERT_TRUE(runUntilState(
        [&] { return errors.currentError() == KXMusicErrorDeviceDisconnected && connectionPanelShown(); }));
    EXPECT_EQ(screen_->errorPanel().errorPanelTitleLabel()->stringValue().rfind("Could not sync because your ", 0), 0u);
    context_->playlistsSelection().selectPlaylist(idOf("Late"), KXPlaylistSelectionTriggerUser);
    ASSERT_TRUE(runUntilState([&] {
        return context_->playlistsSelection().selectedPlaylists().empty() &&
               !screen_->autoConnectionController()->isStarted();
    })) << "the marks were not given up";
    EXPECT_FALSE(context_->playlistsSyncManager().isSyncing());

    reviveWatch();
    screen_->close();
    screen_->open();
    ASSERT_TRUE(runUntilState([&] {
        return errors.currentError() == KXMusicErrorNone && !screen_->errorPanel().isPanelShown() && settled();
    }));
}

// The page closes while a transfer runs: the transfer goes on to its end (the
// context owns it) and nothing reaches the closed page; a page opened
// meanwhile starts its refresh only after the sync's end. A sign-out during a
// transfer ends it without a crash, shows no disconnection and keeps the marks.
TEST_F(KXMusicViewControllerTest, ATransferOutlivesItsClosedPageAndASignOutEndsIt) {
    ASSERT_NO_FATAL_FAILURE(openScreen());
    holdNextBooking();
    ASSERT_TRUE(tick("First"));
    ASSERT_TRUE(runUntilState([&] { return context_->playlistsSyncManager().currentOperation() != nullptr; }));
    const auto closed = screen_;
    closed->close();
    const int reloads = closed->reloadCount();
    auto& sync = context_->playlistsSyncManager();
    ASSERT_TRUE(sync.isSyncing());

    // The window comes back during the transfer: a new page whose refresh
    // waits for the sync's end.
    screen_ = KXMusicViewController::newInstanceWithContext(context_, KXMusicRefreshTypeLocal, quick());
    screen_->open();
    ASSERT_TRUE(runUntilState([&] { return screen_->reloadCount() >= 2; }));
    EXPECT_TRUE(sync.isSyncing());
    EXPECT_EQ(screen_->pendingRefreshType(), KXMusicRefreshTypeLocal) << "a refresh started during the sync";
    EXPECT_FALSE(context_->refreshManager().isRefreshing());
    const size_t loadsBefore = eventsOf("Playlist Loads");

    releaseBooking();
    ASSERT_TRUE(runUntilState([&] { return !sync.isSyncing() && sync.lastResult(); })) << describe();
    EXPECT_EQ(sync.lastResult()->getType(), Music::ServiceResult::SUCCESS);
    EXPECT_EQ(enginetest::readWatch(server()).playlists.size(), 1u);
    ASSERT_TRUE(runUntilState([&] {
        return screen_->pendingRefreshType() == KXMusicRefreshTypeNone && settled() &&
               rowState("First") == KXPlaylistSyncStateSynced && eventsOf("Playlist Loads") > loadsBefore;
    })) << "the waiting refresh did not run after the sync";
    EXPECT_TRUE(screen_->completionNotice().isShown());
    EXPECT_EQ(eventsOf("Transfer Complete"), 1u) << "the closed page told of the end as well";
    EXPECT_EQ(closed->reloadCount(), reloads) << "a result reached the closed page";
    EXPECT_FALSE(closed->completionNotice().isShown());
    EXPECT_FALSE(closed->isSyncUIUpdateScheduled());
    EXPECT_EQ(closed->playlistsViewController()->delegate(), nullptr);

    holdNextBooking();
    const std::string late = idOf("Late");  // signed out, this computer's playlists are put away
    ASSERT_TRUE(tick("Late"));
    ASSERT_TRUE(runUntilState([&] { return sync.currentOperation() != nullptr; }));
    musiclivetest::awaitBookingAsked(*peers_->site);  // the upload waits for its storage
    context_->loginManager().logOutAndReset(true);
    releaseBooking();
    ASSERT_TRUE(runUntilState([&] { return !sync.isSyncing() && !screen_->dataLoader()->isLoading(); }));
    platform::EventLoop::main().drain();
    EXPECT_FALSE(sync.isSyncing()) << "a plan was handed over after the sign-out";
    EXPECT_TRUE(screen_->isOpen());
    // Signed out there is no watch to wait for: no disconnection shows and
    // no give-up starts, so the tick is still there.
    EXPECT_EQ(context_->errorsController().currentError(), KXMusicErrorNone);
    EXPECT_FALSE(screen_->autoConnectionController()->isStarted());
    EXPECT_FALSE(screen_->isGiveUpTimerRunning());
    EXPECT_FALSE(screen_->errorPanel().isPanelShown());
    EXPECT_EQ(context_->playlistsSelection().stateForPlaylist(late), KXPlaylistSelectionStateSelected);
    screen_.reset();
}

}  // namespace
