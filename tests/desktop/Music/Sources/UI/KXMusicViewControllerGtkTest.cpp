// The main music screen in a real window under Xvfb, on a real music context
// against the WebDAV server and the web API stand-in
// (KXMusicViewControllerTestRig.h): a screenshot of each state it draws (the
// list, a user-made playlist's details with the delete button, a transfer
// under way, the completion notice, the error panel with the overlay), each
// checked on a few pixels and widgets as well. The person's clicks are the X
// server's (XTest): a row's name opens its details, a check box ticks its
// playlist, and while the overlay lies over the screen a click opens nothing.

#include "desktop/Music/Sources/UI/KXMusicViewController.h"

#include <gtk/gtk.h>

#include <filesystem>

#include "desktop/Music/Sources/UI/KXMusicSettingsWindowController.h"
#include "desktop/Music/Sources/UI/KXMusicTheme.h"
#include "desktop/Utils/KXColorUtils.h"
#include "platform/gtk/GtkWindow.h"
#include "tests/desktop/Music/Sources/UI/KXMusicViewControllerTestRig.h"
#include "tests/platform/gtk/GtkTestFixture.h"
#include "tests/platform/gtk/XTestKeyboard.h"
#include "tests/platform/gtk/XTestMouse.h"

namespace {

using namespace std::chrono_literals;
using namespace mainscreentest;
const platform::ui::Color kBackground = KXColorUtils::colorWithHexRepresentation(std::string("#1b252b"));

// The screen shown in a window of its own, and the person's X clicks on it.
class KXMusicViewControllerGtkTest : public MainScreenFixture<gtktest::GtkTest> {
protected:
    // With LISTED, once the list shows every playlist of this computer.
    void showScreenInWindow(bool listed = true) {
        window_ = backend->createWindow({{40, 40, KXMusicViewController::kWidth, KXMusicViewController::kHeight},
                                         "Music", true, true});
        if (listed) {
            ASSERT_NO_FATAL_FAILURE(openScreen());
        } else {
            screen_ = KXMusicViewController::newInstanceWithContext(context_, KXMusicRefreshTypeFull, quick());
            screen_->open();
        }
        screen_->setParentWindow(window_);
        const auto root = screen_->view();
        window_->setContentView(root->platformView());
        window_->makeKeyAndOrderFront();
        ASSERT_TRUE(runUntil([&] { return backend->screenPointOfView(*root->platformView(), {0, 0}).has_value(); }));
        origin_ = *backend->screenPointOfView(*root->platformView(), {0, 0});
        mouse_.emplace();
    }
    void closeWindow() {
        screen_->close();  // as the flow leaves the page before its window goes
        window_->close();
    }
    guint32 at(int x, int y) const { return screenPixel(int(origin_.x) + x, int(origin_.y) + y); }
    static void shot(const char* name) {
        platform::EventLoop::main().runFor(std::chrono::milliseconds(300));
        if (GdkPixbuf* image = keepScreenshot(name)) g_object_unref(image);
    }
    // A click of the X server at POINT of VIEW (its own coordinates).
    void clickAt(const KXBaseView& view, platform::ui::Point point) {
        const auto on = backend->screenPointOfView(*view.platformView(), point);
        ASSERT_TRUE(on.has_value());
        mouse_->clickAt(int(on->x), int(on->y));
    }
    std::shared_ptr<KXPlaylistCellView> cellOf(const std::string& name) const {
        const auto row = rowOf(name);
        return row ? screen_->playlistsViewController()->cellViewForRow(*row) : nullptr;
    }
    void clickCheckBox(const std::string& name) {
        const auto cell = cellOf(name);
        ASSERT_TRUE(cell) << name;
        const auto box = cell->statusView()->imageButton();
        clickAt(*box, {box->frame().width / 2.0, box->frame().height / 2.0});
    }
    void clickCenter(const KXBaseView& view) { clickAt(view, {view.frame().width / 2.0, view.frame().height / 2.0}); }
    void clickRowName(const std::string& name) {
        const auto cell = cellOf(name);
        ASSERT_TRUE(cell) << name;
        clickAt(*cell, {120, cell->frame().height / 2.0});
    }

    std::shared_ptr<platform::ui::Window> window_;
    platform::ui::Point origin_{};
    std::optional<gtktest::XTestMouse> mouse_;  // once the display is open
};

TEST_F(KXMusicViewControllerGtkTest, EachStateOfTheScreenInARealWindow) {
    context_->localPlaylistsManager().internalPlaylistsManager().createPlaylist("Made Here");
    extraRows_ = 1;
    ASSERT_NO_FATAL_FAILURE(showScreenInWindow());
    auto& mouse = *mouse_;
    const auto bar = screen_->storageBar().frame();
    const int barY = int(bar.y + bar.height / 2);

    // The list: the header on the screen's background, the bar's free space.
    ASSERT_TRUE(runUntilEvery(50ms, [&] { return at(600, 30) == rgb(kBackground); }, 60s));
    EXPECT_EQ(at(int(bar.x + bar.width - 20), barY), 0x334C57u) << "free space at the bar's end";
    EXPECT_EQ(screen_->titleLabel().stringValue(), "Music");
    EXPECT_FALSE(screen_->settingsButton().isHidden());
    shot("music-main-screen-list.png");

    // A user-made playlist's details, with the delete button: a click on its row's name.
    ASSERT_NO_FATAL_FAILURE(clickRowName("Made Here"));
    ASSERT_TRUE(runUntilState([&] { return screen_->isPlaylistDetailsViewVisible(); }));
    EXPECT_EQ(screen_->titleLabel().stringValue(), "Playlist Details");
    EXPECT_EQ(screen_->headerButton(), KXMusicViewController::HeaderButton::Delete);
    EXPECT_FALSE(screen_->settingsButton().isHidden());
    shot("music-main-screen-details.png");
    screen_->actionShowPlaylists();
    ASSERT_FALSE(screen_->isPlaylistDetailsViewVisible());

    // A transfer under way: the playlist's position and name on the line,
    // its pending part grey on the bar.
    holdNextBooking();
    ASSERT_NO_FATAL_FAILURE(clickCheckBox("First"));
    ASSERT_TRUE(runUntilState([&] {
        const auto texts = screen_->transferStatusLine().shownTexts();
        return texts.middle == "Playlist 1/1" && texts.right == "First" && !screen_->storageBar().items().empty();
    }));
    EXPECT_FALSE(screen_->transferStatusLine().transferStatusLabelMiddle()->isHidden());
    const auto& segments = screen_->storageBar().segments();
    ASSERT_FALSE(segments.empty());
    const auto& first = segments.front();
    if (first.pendingWidth >= 2) {
        EXPECT_TRUE(runUntilEvery(50ms, [&] {
            return at(int(bar.x + first.position.x + first.syncedWidth + first.pendingWidth / 2), barY) == 0x575656u;
        }, 20s)) << "the pending part in grey";
    }
    shot("music-main-screen-transfer.png");
    releaseBooking();

    // The completion notice.
    ASSERT_TRUE(runUntilState([&] { return screen_->completionNotice().isShown() && settled(); }));
    EXPECT_EQ(screen_->completionNotice().notificationLabel()->stringValue(), "Transfer Complete");
    EXPECT_EQ(screen_->transferStatusLine().shownTexts().middle, std::nullopt);
    shot("music-main-screen-complete.png");

    // The watch goes away: the panel slides in below the header, with the
    // overlay over the content.
    stopWatch();
    context_->refreshManager().refreshWithType(KXMusicRefreshTypeFull);
    ASSERT_TRUE(runUntilState([&] { return connectionPanelShown(); }));
    const guint32 pink = rgb(KXMusicTheme::defaultTheme().pinkColor());
    const int top = KXMusicViewController::kHeaderHeight;
    ASSERT_TRUE(runUntilEvery(50ms, [&] { return at(300, top + 2) == pink && at(300, top + 45) == pink; }, 60s));
    EXPECT_EQ(at(600, 30), rgb(kBackground)) << "the header is left as it is";
    EXPECT_NE(at(600, top + KXMusicErrorPanel::kPanelHeight + 30), rgb(kBackground)) << "the overlay dims the content";
    EXPECT_FALSE(screen_->completionNotice().isShown()) << "the panel hides the notice";
    shot("music-main-screen-error.png");
    // The overlay takes the person's clicks: a row's name below it opens nothing.
    ASSERT_NO_FATAL_FAILURE(clickRowName("Keep"));
    mouse.settle();
    platform::EventLoop::main().drain();
    EXPECT_FALSE(screen_->isPlaylistDetailsViewVisible()) << "a click went through the overlay";
    // Nor do the person's keys: Tab and space never press "NEW PLAYLIST" under it.
    auto& made = context_->localPlaylistsManager().internalPlaylistsManager();
    const size_t before = made.playlists().size();
    {
        auto* native = dynamic_cast<platform::ui::gtk::GtkUiWindow*>(window_.get())->nativeWindow();
        gtktest::XTestKeyboard keys;
        // The window manager's part when the person clicks the window: the input focus.
        XSetInputFocus(keys.display, GDK_WINDOW_XID(gtk_widget_get_window(GTK_WIDGET(native))), RevertToParent,
                       CurrentTime);
        keys.settle();
        for (int tab = 0; tab < 8; ++tab) {
            keys.press(XK_Tab);
            keys.press(XK_space);
            keys.settle();
        }
        platform::EventLoop::main().drain();
    }
    EXPECT_EQ(made.playlists().size(), before) << "a key went through the overlay";
    // The header stays usable: the gear opens the settings menu.
    clickCenter(screen_->settingsButton());
    EXPECT_TRUE(runUntilState([&] { return screen_->settingsMenuPopover() != nullptr; })) << "the gear is out of reach";
    shot("music-main-screen-error-settings-menu.png");
    closeWindow();
}

// The web service refuses the booking of storage (a full watch): a person
// ticks a playlist, the sync fails out of space and its marks are dropped.
// No plan made before the drop starts a second sync, so the last result
// stays the failure: the storage-full panel shows (without the overlay), the
// tick is gone and no completion notice ever shows.
TEST_F(KXMusicViewControllerGtkTest, AFullWatchShowsTheStorageFullPanelAndNoCompletion) {
    Json::Value refused;
    refused["path"] = std::string("/oktu/v1/") + Site::OktuService::EKCBCHJD_VOJLX_ID;
    refused["kind"] = "status";
    refused["status"] = 400;
    refused["body"] = R"({"error":{"errorCode":1011,"message":"not enough space"}})";
    refused["times"] = 1;  // a second sync would get its storage and complete
    ASSERT_NO_FATAL_FAILURE(showScreenInWindow());
    peers_->site->fault(refused);  // once the screen settled: the next booking is the tick's
    struct SyncStarts : KXPlaylistsSyncManagerListener {
        int count = 0;
        void playlistsSyncManagerDidStartSync(KXPlaylistsSyncManager&) override { ++count; }
    } starts;
    auto& sync = context_->playlistsSyncManager();
    sync.registerListener(&starts);
    bool noticeShown = false;
    const auto watchNotice = [&] { return noticeShown = noticeShown || screen_->completionNotice().isShown(); };

    // A playlist no other test of the suite books storage for.
    ASSERT_NO_FATAL_FAILURE(clickCheckBox("Late"));
    ASSERT_TRUE(runUntilState([&] {
        watchNotice();
        return starts.count > 0 && !sync.isSyncing() && context_->playlistsSelection().selectedPlaylists().empty();
    })) << describe();
    // Until a result planned after the drop was acted on.
    const int resultsBefore = screen_->reloadCount();
    const bool settledAfterDrop = runUntilState([&] {
        watchNotice();
        return screen_->reloadCount() > resultsBefore && !screen_->dataLoader()->isLoading() && !sync.isSyncing();
    });
    sync.unregisterListener(&starts);
    ASSERT_TRUE(settledAfterDrop) << describe();
    ASSERT_TRUE(sync.lastResult());
    EXPECT_EQ(sync.lastResult()->getError(), Music::ServiceResult::OUT_OF_SPACE_ERROR) << describe();
    EXPECT_EQ(starts.count, 1) << "a plan made before the marks were dropped started a second sync";
    EXPECT_FALSE(noticeShown) << "a completion notice for a failed sync";
    EXPECT_EQ(context_->errorsController().currentError(), KXMusicErrorStorageFull) << describe();
    EXPECT_TRUE(screen_->errorPanel().isPanelShown());
    EXPECT_TRUE(screen_->errorPanel().overlayView()->isHidden()) << "the screen stays usable";
    const guint32 pink = rgb(KXMusicTheme::defaultTheme().pinkColor());
    EXPECT_TRUE(runUntilEvery(50ms, [&] { return at(300, KXMusicViewController::kHeaderHeight + 2) == pink; }, 20s))
        << "the panel in sight";
    shot("music-main-screen-storage-full.png");
    closeWindow();
}

// No playlist is found on this computer: the placeholder's "ADD FOLDER",
// clicked, brings the Advanced Settings sheet over the window.
TEST_F(KXMusicViewControllerGtkTest, AddFolderOpensTheAdvancedSettingsSheet) {
    const std::string empty = root_ + "/Empty";
    std::filesystem::create_directories(empty);
    context_->settings().setMusicFolders({empty});
    ASSERT_NO_FATAL_FAILURE(showScreenInWindow(false));
    const auto& list = *screen_->playlistsViewController();
    ASSERT_TRUE(runUntilState([&] { return list.isPlaceholderShown() && settled(); })) << describe();
    ASSERT_EQ(list.placeholderButton()->title(), "ADD FOLDER");
    platform::EventLoop::main().runUntil([] { return false; }, 300ms);  // drawn
    ASSERT_NO_FATAL_FAILURE(clickCenter(*list.placeholderButton()));
    ASSERT_TRUE(runUntilState([&] {
        const auto sheet = KXMusicSettingsWindowController::settingsWindowControllerInWindow(window_.get());
        return sheet && sheet->window()->isVisible();
    })) << "no sheet after the click";
    shot("music-main-screen-add-folder-sheet.png");
    KXMusicSettingsWindowController::settingsWindowControllerInWindow(window_.get())->close();
    closeWindow();
}

// The first toplevel file chooser dialog on the screen, or null.
GtkWindow* shownFileChooser() {
    GList* all = gtk_window_list_toplevels();
    GtkWindow* found = nullptr;
    for (GList* it = all; it && !found; it = it->next)
        if (GTK_IS_FILE_CHOOSER_DIALOG(it->data) && gtk_widget_get_visible(GTK_WIDGET(it->data)))
            found = GTK_WINDOW(it->data);
    g_list_free(all);
    return found;
}

// "Add Songs", clicked on a user-made playlist's details: the chooser belongs
// to the music window (transient for it, modal, so no other playlist can be
// opened behind it) and its filter is named.
TEST_F(KXMusicViewControllerGtkTest, AddSongsChooserBelongsToItsWindowAndItsPlaylist) {
    context_->localPlaylistsManager().internalPlaylistsManager().createPlaylist("Made Here");
    extraRows_ = 1;
    ASSERT_NO_FATAL_FAILURE(showScreenInWindow());
    ASSERT_NO_FATAL_FAILURE(clickRowName("Made Here"));
    ASSERT_TRUE(runUntilState([&] { return screen_->isPlaylistDetailsViewVisible(); }));
    const auto& tracks = *screen_->tracksViewController();
    platform::EventLoop::main().runUntil([] { return false; }, 300ms);  // drawn
    ASSERT_NO_FATAL_FAILURE(clickCenter(*tracks.addTracksButton()));
    GtkWindow* chooser = nullptr;
    ASSERT_TRUE(runUntilState([&] { return (chooser = shownFileChooser()) != nullptr; })) << "no chooser";
    auto* parent = dynamic_cast<platform::ui::gtk::GtkUiWindow*>(window_.get());
    ASSERT_TRUE(parent);
    EXPECT_EQ(gtk_window_get_transient_for(chooser), parent->nativeWindow());
    EXPECT_TRUE(gtk_window_get_modal(chooser));
    GtkFileFilter* filter = gtk_file_chooser_get_filter(GTK_FILE_CHOOSER(chooser));
    ASSERT_TRUE(filter);
    EXPECT_STREQ(gtk_file_filter_get_name(filter), "Audio files");
    shot("music-add-songs-chooser.png");

    // The person types the song's path and presses Return.
    closeWindow();
}

}  // namespace
