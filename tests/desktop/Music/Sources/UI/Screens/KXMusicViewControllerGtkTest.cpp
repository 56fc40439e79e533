// The main music screen in a real window under Xvfb, on a real music context
// against the WebDAV server and the web API stand-in
// (KXMusicViewControllerTestRig.h): a screenshot of each state it draws (the
// list, a user-made playlist's details with the delete button, a transfer
// under way, the completion notice, the error panel with the overlay), each
// checked on a few pixels and widgets as well. The person's clicks are the X
// server's (XTest): a row's name opens its details, a check box ticks its
// playlist, and while the overlay lies over the screen a click opens nothing.

#include "desktop/Music/Sources/UI/Screens/KXMusicViewController.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "desktop/Music/Sources/UI/Screens/KXMusicSettingsPopoverViewController.h"
#include "desktop/Music/Sources/UI/Screens/KXMusicSettingsWindowController.h"
#include "desktop/Music/Sources/UI/Screens/KXTracksViewController.h"
#include "desktop/Music/Sources/UI/Views/KXMusicStorageBarItem.h"
#include "desktop/Music/Sources/UI/Views/KXTrackRowView.h"
#include "desktop/Music/Sources/UI/Views/KXMusicTheme.h"
#include "desktop/Utils/KXColorUtils.h"
#include "tests/desktop/Music/Sources/AudioFixtures.h"
#include "tests/desktop/Music/Sources/KXMusicViewControllerTestRig.h"
#include "tests/desktop/Music/Sources/ShownLabels.h"
#include "tests/platform/gtk/GtkTestFixture.h"
#include "platform/base/TaskQueue.h"
#include "platform/gtk/GtkListView.h"
#include "platform/gtk/GtkPopoverWindow.h"
#include "platform/gtk/GtkStyle.h"
#include "platform/gtk/GtkView.h"
#include "platform/gtk/GtkWindow.h"
#include "tests/platform/gtk/XTestKeyboard.h"
#include "tests/platform/gtk/XTestMouse.h"
#include "tests/support/ScratchMount.h"
#include "tests/support/atspi/AccessibleTree.h"
#include "tests/support/mountns/OwnMounts.h"
#include "tests/desktop/Music/Sources/FocusWalk.h"

namespace {

using namespace std::chrono_literals;
using namespace mainscreentest;

const platform::ui::Color kBackground = KXColorUtils::colorWithHexRepresentation(std::string("#1b252b"));

class KXMusicViewControllerGtkTest : public MainScreenFixture<gtktest::GtkTest> {
protected:
    // The screen opened in a window of its size, once it is on the screen;
    // with LISTED, once the list shows every playlist of this computer.
    void showScreen(bool listed = true) {
        window_ = backend->createWindow(
            {{40, 40, KXMusicViewController::kWidth, KXMusicViewController::kHeight}, "Music", true, true});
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
        if (screen_) screen_->close();  // as the flow leaves the page before its window goes
        if (window_) window_->close();
        window_.reset();
    }
    void TearDown() override {
        if (window_) closeWindow();
        MainScreenFixture::TearDown();
    }
    guint32 at(int x, int y) const { return screenPixel(int(origin_.x) + x, int(origin_.y) + y); }
    void shot(const char* name) {
        platform::EventLoop::main().runFor(300ms);
        if (GdkPixbuf* image = keepScreenshot(name)) g_object_unref(image);
    }
    // Where POINT of VIEW (in its own coordinates) lies on the screen, in its
    // pixels: the back end answers in the design's lengths, which the
    // desktop's text size enlarges on the screen.
    std::optional<platform::ui::Point> pixelOf(const KXBaseView& view, platform::ui::Point point) const {
        const auto at = backend->screenPointOfView(*view.platformView(), point);
        const double scale = platform::ui::gtk::textScale();
        return at ? std::optional(platform::ui::Point{at->x * scale, at->y * scale}) : std::nullopt;
    }
    // A click of the X server at POINT of VIEW (its own coordinates).
    void clickAt(const KXBaseView& view, platform::ui::Point point) {
        const auto on = backend->screenPointOfView(*view.platformView(), point);
        ASSERT_TRUE(on.has_value());
        mouse_->clickAt(int(on->x), int(on->y));
    }
    // GTK handles the X server's input events until a click's release (a
    // key's, with RELEASE GDK_KEY_RELEASE) is among them, and nothing else
    // runs: work whose result was posted to the main loop while GTK handled a
    // click, which the loop then delivers after the click. The click's events
    // come on GTK's own connection, which the server may fill after it
    // answered the mouse's: they are waited for.
    void handleClickOnly(GdkEventType release = GDK_BUTTON_RELEASE) {
        XSync(mouse_->display, False);
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        bool released = false;
        while (!released && std::chrono::steady_clock::now() < deadline) {
            while (GdkEvent* event = gdk_display_get_event(gdk_display_get_default())) {
                released = released || event->type == release;
                gtk_main_do_event(event);
                gdk_event_free(event);
            }
            if (!released) g_usleep(1000);  // polled: the loop must not run
        }
        ASSERT_TRUE(released) << "the click never reached GTK";
    }
    // Counts the syncs KXPlaylistsSyncManager starts while it lives.
    struct SyncStarts : KXPlaylistsSyncManagerListener {
        KXPlaylistsSyncManager& manager;
        int count = 0;
        explicit SyncStarts(KXPlaylistsSyncManager& m) : manager(m) { manager.registerListener(this); }
        ~SyncStarts() override { manager.unregisterListener(this); }
        void playlistsSyncManagerDidStartSync(KXPlaylistsSyncManager&) override { ++count; }
    };
    void clickMiddle(const KXBaseView& view) { clickAt(view, {view.frame().width / 2.0, view.frame().height / 2.0}); }
    // A click of the X server in the middle of BUTTON that is seen to reach
    // it. The pointer goes there first and the press waits until GTK shows
    // the pointer on the button: a window lying over the button takes a
    // click made at once (the tooltip of the control the pointer rested on,
    // until GTK hides it as the pointer leaves that control).
    void clickReaching(const KXBaseView& button) {
        GtkWidget* widget = platform::ui::gtk::widgetOf(button.platformView().get());
        ASSERT_TRUE(widget);
        const auto on = pixelOf(button, {button.frame().width / 2.0, button.frame().height / 2.0});
        ASSERT_TRUE(on.has_value());
        mouse_->moveTo(int(on->x), int(on->y));
        ASSERT_TRUE(runUntilState([&] { return (gtk_widget_get_state_flags(widget) & GTK_STATE_FLAG_PRELIGHT) != 0; }))
            << "the pointer never came onto the button: something lies over it";
        int presses = 0, releases = 0;
        const auto count = +[](GtkWidget*, GdkEvent*, int* counted) {
            ++*counted;
            return FALSE;
        };
        const gulong pressed = g_signal_connect(widget, "button-press-event", G_CALLBACK(count), &presses);
        const gulong released = g_signal_connect(widget, "button-release-event", G_CALLBACK(count), &releases);
        mouse_->button(true);
        mouse_->button(false);
        const bool reached = runUntilState([&] { return presses > 0 && releases > 0; });
        g_signal_handler_disconnect(widget, pressed);
        g_signal_handler_disconnect(widget, released);
        ASSERT_TRUE(reached) << "the click did not reach the button: " << presses << " press(es), " << releases
                             << " release(s)";
    }
    void clickCenter(const KXBaseView& view) { clickMiddle(view); }
    std::shared_ptr<KXPlaylistCellView> cellOf(const std::string& name) const {
        const auto row = rowOf(name);
        return row ? screen_->playlistsViewController()->cellViewForRow(*row) : nullptr;
    }
    std::shared_ptr<KXButton> checkBoxOf(const std::string& name) const {
        const auto cell = cellOf(name);
        return cell ? cell->statusView()->imageButton() : nullptr;
    }
    void clickCheckBox(const std::string& name) {
        const auto box = checkBoxOf(name);
        ASSERT_TRUE(box) << name;
        clickMiddle(*box);
    }
    // A click on the name of NAME's row, once the row's view has been laid out at its row's place.
    void clickRowName(const std::string& name) {
        const auto on = rowNameOnScreen(name);
        ASSERT_TRUE(on.has_value()) << name << " never laid out at its row";
        mouse_->clickAt(int(on->x), int(on->y));
    }
    // Reads the accessibility tree into TREE, again and again, until DONE holds of it.
    bool hears(std::vector<accessibletest::AccessibleObject>& tree, const std::function<bool()>& done) {
        return runUntilState([&] {
            auto read = accessibletest::readAccessibleTree();
            if (read) tree = std::move(*read);
            return read && done();
        });
    }
    // The user-made playlist NAME holding copies of the tones TONES and, with
    // BROKEN, a file that is no audio; its id, once the manager has taken them.
    std::string madePlaylist(const std::string& name, const std::vector<std::string>& tones, bool broken) {
        auto& manager = context_->localPlaylistsManager().internalPlaylistsManager();
        const std::string folder = root_ + "/" + name;
        std::filesystem::create_directories(folder);
        std::vector<std::string> paths;
        for (const auto& tone : tones) {
            paths.push_back(folder + "/" + tone + ".mp3");
            std::filesystem::copy_file(track(tone), paths.back(), std::filesystem::copy_options::overwrite_existing);
        }
        if (broken) {
            paths.push_back(folder + "/broken.mp3");
            testsupport::writeFile(paths.back(), "not audio");
        }
        const std::string id = manager.createPlaylist(name)->getId();
        manager.addTracksToPlaylist(id, paths);
        EXPECT_TRUE(runUntilState([&] { return manager.statusForPlaylist(id) == 0 && !manager.isLoading(); }));
        return id;
    }
    size_t rowsOfDetails() const { return screen_->tracksViewController()->tracksTable()->numberOfRows(); }
    // The name of the playlist whose details show ("" for none).
    std::string shownDetails() const {
        if (!screen_->isPlaylistDetailsViewVisible()) return "";
        const auto& item = screen_->tracksViewController()->playlistItem();
        return item && item->playlist() ? item->playlist()->name() : "";
    }
    // Where the window scrolls (text larger than the monitor holds), the
    // person scrolls it until POINT of VIEW (in its own coordinates) is in
    // sight, as its scroll bars would; whether it is.
    bool scrollToSight(const KXBaseView& view, platform::ui::Point point) {
        GtkWidget* scroller = gtk_bin_get_child(GTK_BIN(nativeWindow()));
        GtkWidget* widget = widgetOf(view);
        if (!widget) return false;
        if (!GTK_IS_SCROLLED_WINDOW(scroller)) return true;
        const auto placeIn = [&](GtkWidget* in, int& x, int& y) {
            return gtk_widget_translate_coordinates(widget, in, platform::ui::gtk::scaledLength(point.x),
                                                    platform::ui::gtk::scaledLength(point.y), &x, &y);
        };
        const auto inSight = [&] {
            int x = 0, y = 0;
            return placeIn(scroller, x, y) && x >= 0 && y >= 0 && x < gtk_widget_get_allocated_width(scroller) &&
                   y < gtk_widget_get_allocated_height(scroller);
        };
        if (inSight()) return true;
        GtkWidget* content = gtk_bin_get_child(GTK_BIN(scroller));
        if (GTK_IS_VIEWPORT(content)) content = gtk_bin_get_child(GTK_BIN(content));
        int x = 0, y = 0;
        if (!placeIn(content, x, y)) return false;
        auto* scrolled = GTK_SCROLLED_WINDOW(scroller);
        for (const auto& [adjustment, at] : {std::pair{gtk_scrolled_window_get_hadjustment(scrolled), x},
                                             std::pair{gtk_scrolled_window_get_vadjustment(scrolled), y}})
            gtk_adjustment_set_value(adjustment, at - gtk_adjustment_get_page_size(adjustment) / 2);
        return runUntil(inSight);
    }
    // The keys on NAME's row of the list (Tab to the list where it has not
    // the keyboard, then Up or Down), then KEY.
    void pressOnRow(const std::string& name, KeySym key) {
        const auto& table = *screen_->playlistsViewController()->playlistsTable();
        if (!gtk_widget_has_focus(rowsWidget())) {
            giveWindowTheKeys();
            ASSERT_TRUE(tabTo(rowsWidget())) << "Tab never reaches the list";
        }
        const auto row = rowOf(name);
        ASSERT_TRUE(row) << name;
        for (size_t i = 0; i <= rows() && table.selectedRow() != row; ++i) {
            const auto before = table.selectedRow();
            keys().press(before && *before > *row ? XK_Up : XK_Down);
            runUntilState([&] { return table.selectedRow() != before; });
        }
        ASSERT_EQ(table.selectedRow(), row) << "the keys never reached " << name;
        keys().press(key);
    }
    // The web service holds its answer to the next booking of storage, which
    // ACTION leads to: returns once that booking has been asked for (it is
    // held until releaseBooking()).
    void holdingTheBooking(const std::function<void()>& action) {
        const size_t before = musiclivetest::bookingsAsked(*peers_->site);
        holdNextBooking();
        ASSERT_NO_FATAL_FAILURE(action());
        ASSERT_TRUE(runUntilState([&] { return musiclivetest::bookingsAsked(*peers_->site) > before; }))
            << "no booking was asked: " << describe();
    }

    // ---- The keyboard ----

    // The X server's keyboard, once the display is open.
    gtktest::XTestKeyboard& keys() {
        if (!keys_) keys_.emplace();
        return *keys_;
    }
    GtkWindow* nativeWindow() const { return dynamic_cast<platform::ui::gtk::GtkUiWindow&>(*window_).nativeWindow(); }
    // The window manager's part when the person clicks the window: the X
    // input focus, the pointer over the header (off every control).
    void giveWindowTheKeys() {
        XSetInputFocus(keys().display, GDK_WINDOW_XID(gtk_widget_get_window(GTK_WIDGET(nativeWindow()))),
                       RevertToParent, CurrentTime);
        mouse_->moveTo(int(origin_.x) + 600, int(origin_.y) + 30);
        keys().settle();
    }
    // Tab until WIDGET has the focus (a bounded number of presses).
    bool tabTo(GtkWidget* widget) {
        for (int i = 0; i < 40 && !gtk_widget_has_focus(widget); ++i) {
            keys().press(XK_Tab);
            keys().settle();
            runUntil([&] { return gtk_widget_has_focus(widget); }, 200ms);
        }
        return gtk_widget_has_focus(widget);
    }
    static GtkWidget* widgetOf(const KXBaseView& view) {
        return platform::ui::gtk::widgetOf(view.platformView().get());
    }
    GtkWidget* rowsWidget() const {
        return static_cast<platform::ui::gtk::GtkListView&>(*screen_->playlistsViewController()->playlistsTable())
            .nativeLayout();
    }
    // The alert that shows over the window (null for none).
    static GtkWidget* shownAlert() {
        GList* toplevels = gtk_window_list_toplevels();
        GtkWidget* dialog = nullptr;
        for (GList* l = toplevels; l; l = l->next)
            if (GTK_IS_MESSAGE_DIALOG(l->data) && gtk_widget_get_mapped(GTK_WIDGET(l->data)))
                dialog = GTK_WIDGET(l->data);
        g_list_free(toplevels);
        return dialog;
    }
    // What has the keyboard, for failure messages.
    std::string focusNow() const {
        GtkWidget* focus = gtk_window_get_focus(nativeWindow());
        return focus ? focuswalk::spokenAs(focus) : "nothing";
    }

    // ---- The walks ----

    // The back button as the flow gives the page: "Menu", which leaves the
    // music screen (here: closes the window, on the next pass of the loop).
    struct LeaveMusic : KXActionTarget {
        std::function<void()> leave;
        void pressed(KXActionSender*) { leave(); }
    };
    // The screen at a walk's start: a new window and screen when a walk
    // closed them, the marks and the user-made playlists as the walk found
    // them, TOSCREEN's screen shown, nothing focused and the window holding
    // the keys. Null when it could not be shown.
    GtkWindow* walkStart(const std::function<bool()>& toScreen) {
        if (!window_ || window_->isClosed()) {
            if (window_) closeWindow();
            screen_.reset();
            bool shown = false;
            [&] {
                ASSERT_NO_FATAL_FAILURE(showScreen(false));
                shown = true;
            }();
            if (!shown) return nullptr;
            leave_ = std::make_shared<LeaveMusic>();
            leave_->leave = [this] { platform::EventLoop::main().post([this] { closeWindow(); }); };
            screen_->setBackButtonAction(
                KXButtonActionWithTitle::actionWithTarget(leave_, &LeaveMusic::pressed, "Menu"));
        }
        if (const auto sheet = KXMusicSettingsWindowController::settingsWindowControllerInWindow(window_.get()))
            sheet->close();
        screen_->showPlaylists();
        if (!restoreWalkState() || !toScreen()) return nullptr;
        gtk_window_set_focus(nativeWindow(), nullptr);
        giveWindowTheKeys();
        platform::EventLoop::main().drain();
        return nativeWindow();
    }
    // No marks, on the watch only the playlists of onWatch_, the user-made
    // playlists and their tracks as at the walk's start.
    bool restoreWalkState() {
        auto& marks = context_->playlistsSelection();
        for (const auto& id : std::set<std::string>(marks.selectedPlaylists()))
            marks.resetPlaylist(id, KXPlaylistSelectionTriggerAuto);
        if (!runUntilState([&] { return settled(); })) return false;
        if (screen_->data())
            for (const auto& playlist : screen_->data()->allPlaylists()) {
                const auto state = rowState(playlist->name());
                if (onWatch_.count(playlist->name()) && state < KXPlaylistSyncStateUploading)
                    marks.selectPlaylist(playlist->playlistId(), KXPlaylistSelectionTriggerAuto);
                else if (!onWatch_.count(playlist->name()) && state >= KXPlaylistSyncStateSynced)
                    marks.deselectPlaylist(playlist->playlistId(), KXPlaylistSelectionTriggerAuto);
            }
        auto& made = context_->localPlaylistsManager().internalPlaylistsManager();
        std::set<std::string> kept;
        for (const auto& [id, playlist] : Music::LocalPlaylistsCollection(made.playlists())) {
            const std::string name = playlist->getDescription().name;
            const auto wanted = walkPlaylists_.find(name);
            if (wanted == walkPlaylists_.end() || kept.count(name) ||
                playlist->getContent().getTracks().size() != wanted->second.size())
                made.deletePlaylist(id);
            else
                kept.insert(name);
        }
        for (const auto& [name, tracks] : walkPlaylists_)
            if (!kept.count(name)) makeWalkPlaylist(name, tracks);
        return runUntilState([&] {
            if (!settled() || !marks.selectedPlaylists().empty() || rows() != expectedWalkRows_) return false;
            // The list holds the user-made playlists as they are now: a deleted
            // one gone, a new one shown (the count alone holds also while the
            // deletion and the making are both still on their way).
            const Music::LocalPlaylistsCollection now(made.playlists());
            for (const auto& [id, playlist] : now)
                if (!screen_->data()->itemForPlaylistWithId(id)) return false;
            for (const auto& playlist : screen_->data()->allPlaylists())
                if (walkPlaylists_.count(playlist->name()) && !now.getPlaylistWithId(playlist->playlistId()))
                    return false;
            for (const auto& playlist : screen_->data()->allPlaylists())
                if (rowState(playlist->name()) !=
                    (onWatch_.count(playlist->name()) ? KXPlaylistSyncStateSynced : KXPlaylistSyncStateNotSelected))
                    return false;
            return true;
        });
    }
    // A user-made playlist NAME with the tracks TRACKS (names of the peers' tracks), kept through the walk.
    void makeWalkPlaylist(const std::string& name, const std::vector<std::string>& tracks) {
        auto& made = context_->localPlaylistsManager().internalPlaylistsManager();
        const std::string id = made.createPlaylist(name)->getId();
        std::vector<std::string> paths;
        for (const auto& t : tracks) paths.push_back(track(t));
        if (!paths.empty()) made.addTracksToPlaylist(id, paths);
        walkPlaylists_[name] = tracks;
        EXPECT_TRUE(runUntilState([&] {
            const auto playlist = made.playlists().getPlaylistWithId(id);
            return playlist && playlist->getContent().getTracks().size() == paths.size();
        })) << name
            << " never held its tracks";
    }
    // Walks SCREEN with a screen reader reading the tree every 100 ms.
    void walkWithAReader(focuswalk::Screen screen) {
        ASSERT_TRUE(screen.prepare()) << screen.name << " never showed";  // the program is on the bus
        accessibletest::TreeWalker reader;
        ASSERT_TRUE(reader.start(100ms)) << "the reader never read";
        focuswalk::expectTheKeyboardNeverGoesNowhere(std::move(screen));
        EXPECT_TRUE(reader.readsMore(1)) << "the reader stopped";
    }

    std::shared_ptr<platform::ui::Window> window_;
    platform::ui::Point origin_{};
    std::optional<gtktest::XTestMouse> mouse_;  // once the display is open
    std::optional<gtktest::XTestKeyboard> keys_;
    std::shared_ptr<LeaveMusic> leave_;
    std::map<std::string, std::vector<std::string>> walkPlaylists_;  // the user-made playlists a walk keeps, by name
    size_t expectedWalkRows_ = kPlaylists.size();
    std::set<std::string> onWatch_;  // the playlists a walk keeps on the watch, by name
};

TEST_F(KXMusicViewControllerGtkTest, EachStateOfTheScreenInARealWindow) {
    context_->localPlaylistsManager().internalPlaylistsManager().createPlaylist("Made Here");
    extraRows_ = 1;
    ASSERT_NO_FATAL_FAILURE(showScreen());
    auto& mouse = *mouse_;
    const auto bar = screen_->storageBar().frame();
    const int barY = int(bar.y + bar.height / 2);

    // The list: the header on the screen's background, the bar's free space.
    ASSERT_TRUE(runUntilEvery(
        50ms, [&] { return at(600, 30) == rgb(kBackground); }, 60s));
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
        EXPECT_TRUE(runUntilEvery(
            50ms,
            [&] {
                return at(int(bar.x + first.position.x + first.syncedWidth + first.pendingWidth / 2), barY) ==
                       0x575656u;
            },
            20s))
            << "the pending part in grey";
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
    const guint32 pink = rgb(KXMusicTheme::defaultTheme().errorPanelColor());
    const int top = KXMusicViewController::kHeaderHeight;
    ASSERT_TRUE(runUntilEvery(
        50ms, [&] { return at(300, top + 2) == pink && at(300, top + 45) == pink; }, 60s));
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
            // Space on the gear opens its menu, which takes the keys: Escape
            // closes it again and the keys go on in the window.
            platform::EventLoop::main().drain();
            keys.press(XK_Escape);
            keys.settle();
            runUntil([&] { return !screen_->settingsMenuPopover() || !screen_->settingsMenuPopover()->isAttached(); },
                     2s);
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

// Every click on a row opens its details: the same row again after going
// back, and a new playlist's row at once (where the highlight used to stay).
TEST_F(KXMusicViewControllerGtkTest, EveryClickOnARowOpensItsDetails) {
    ASSERT_NO_FATAL_FAILURE(showScreen());
    const auto goBack = [&] {
        auto& back = screen_->pageBackButton();
        ASSERT_TRUE(runUntil([&] {
            const auto at = backend->screenPointOfView(*back.platformView(), {0, 0});
            return back.title() == "Music" && at && at->x == origin_.x + back.frame().x;
        })) << "the back button never showed";
        ASSERT_NO_FATAL_FAILURE(clickMiddle(back));
        ASSERT_TRUE(runUntilState([&] { return !screen_->isPlaylistDetailsViewVisible(); })) << "back never went back";
        EXPECT_EQ(screen_->playlistsViewController()->playlistsTable()->selectedRow(), std::nullopt);
    };
    for (int time = 1; time <= 2; ++time) {
        ASSERT_NO_FATAL_FAILURE(clickRowName("Keep"));
        ASSERT_TRUE(runUntilState([&] { return shownDetails() == "Keep"; })) << "opening " << time;
        ASSERT_NO_FATAL_FAILURE(goBack());
    }
    // "NEW PLAYLIST" puts the new playlist in the first row.
    ASSERT_NO_FATAL_FAILURE(clickMiddle(*screen_->playlistsViewController()->createPlaylistButton()));
    ASSERT_TRUE(runUntilState([&] { return rows() == kPlaylists.size() + 1; }));
    ASSERT_TRUE(runUntilState([&] { return settled(); }));
    const auto data = screen_->data();
    const auto& all = data->allPlaylists();
    const auto made = std::find_if(all.begin(), all.end(), [](const auto& p) { return !kPlaylists.count(p->name()); });
    ASSERT_NE(made, all.end());
    const std::string name = (*made)->name();
    ASSERT_TRUE(runUntilState([&] {
        return screen_->playlistsViewController()->cellViewForRow(*rowOf(name)) != nullptr;
    })) << "no row shows "
        << name;
    ASSERT_NO_FATAL_FAILURE(clickRowName(name));
    ASSERT_TRUE(runUntilState([&] { return shownDetails() == name; }))
        << "one click did not open " << name << " at row " << *rowOf(name) << "; details of \"" << shownDetails()
        << "\", selected row " << screen_->playlistsViewController()->playlistsTable()->selectedRow().value_or(99);
}

// What a screen reader hears, read over the accessibility bus: every row's
// check box by its playlist's name with its checked state, the header's
// buttons, the storage bar with what it shows, a user-made playlist's
// delete and rename buttons, and the tracks' status buttons.
TEST_F(KXMusicViewControllerGtkTest, AScreenReaderHearsEveryControl) {
    using accessibletest::AccessibleObject;
    context_->localPlaylistsManager().internalPlaylistsManager().createPlaylist("Made Here");
    extraRows_ = 1;
    ASSERT_NO_FATAL_FAILURE(showScreen());
    std::vector<AccessibleObject> tree;
    // Until the tree read holds DONE.
    const auto hears = [&](const std::function<bool()>& done) {
        return runUntilState([&] {
            auto read = accessibletest::readAccessibleTree();
            if (read) tree = std::move(*read);
            return read && done();
        });
    };
    const auto one = [&](const std::string& role, const std::string& name) {
        const auto found = accessibletest::find(tree, role, name);
        return found.size() == 1 ? std::optional<AccessibleObject>(found.front()) : std::nullopt;
    };
    ASSERT_TRUE(hears([&] { return one("check box", "Made Here").has_value(); }))
        << "no check box named Made Here in " << accessibletest::describe(tree);
    for (const auto& [name, tracks] : kPlaylists) {
        const auto box = one("check box", name);
        ASSERT_TRUE(box) << name;
        EXPECT_TRUE(box->has("checkable")) << name;
        EXPECT_FALSE(box->has("checked")) << name;
    }
    EXPECT_TRUE(one("push button", "Settings"));
    EXPECT_TRUE(one("push button", "Refresh Playlists"));
    const auto bar = one("drawing area", "Watch storage");
    ASSERT_TRUE(bar);
    EXPECT_FALSE(bar->description.empty()) << "the bar says nothing of what it shows";

    // A tick is heard as checked.
    ASSERT_NO_FATAL_FAILURE(clickCheckBox("First"));
    EXPECT_TRUE(hears([&] {
        const auto box = one("check box", "First");
        return box && box->has("checked");
    })) << "the ticked box is not heard as checked";
    ASSERT_TRUE(runUntilState([&] { return settled() && rowState("First") == KXPlaylistSyncStateSynced; }));

    // A user-made playlist's details: delete and rename.
    ASSERT_NO_FATAL_FAILURE(clickRowName("Made Here"));
    ASSERT_TRUE(runUntilState([&] { return shownDetails() == "Made Here"; }));
    EXPECT_TRUE(hears([&] { return one("push button", "Delete Playlist") && one("push button", "Rename Playlist"); }));
    ASSERT_NO_FATAL_FAILURE(clickMiddle(screen_->pageBackButton()));
    ASSERT_TRUE(runUntilState([&] { return !screen_->isPlaylistDetailsViewVisible(); }));

    // A transferred playlist's tracks: their status buttons.
    ASSERT_NO_FATAL_FAILURE(clickRowName("First"));
    ASSERT_TRUE(runUntilState([&] { return shownDetails() == "First"; }));
    EXPECT_TRUE(hears([&] {
        return accessibletest::find(tree, "push button", "Track on the watch").size() == kPlaylists.at("First").size();
    })) << "the tracks' status is not heard";
}

// A screen reader hears the lists: "Playlists" with an item per playlist
// named from its row's texts; the keys move the selected and focused states
// from item to item and the move is told; a playlist's details read as a
// list named after the playlist, an item per track.
TEST_F(KXMusicViewControllerGtkTest, AScreenReaderHearsTheListsAndTheRowTheKeysAreOn) {
    using accessibletest::AccessibleObject;
    context_->settings().setIsPlaylistsHintShown(true);
    ASSERT_NO_FATAL_FAILURE(showScreen());
    accessibletest::AccessibleEvents told;
    ASSERT_TRUE(told.start()) << "no reader listens";
    std::vector<AccessibleObject> tree;
    const auto hears = [&](const std::function<bool()>& done) {
        return runUntilState([&] {
            auto read = accessibletest::readAccessibleTree();
            if (read) tree = std::move(*read);
            return read && done();
        });
    };
    // The item whose name begins with NAME and a comma (the playlist's or track's other texts follow).
    const auto item = [&](const std::string& name) -> std::optional<AccessibleObject> {
        std::optional<AccessibleObject> found;
        for (const auto& object : tree)
            if (object.role == "list item" && object.name.rfind(name + ", ", 0) == 0) {
                if (found) return std::nullopt;
                found = object;
            }
        return found;
    };
    ASSERT_TRUE(hears([&] { return accessibletest::find(tree, "list", "Playlists").size() == 1 && item("First"); }))
        << accessibletest::describe(tree);
    for (const auto& [name, tracks] : kPlaylists) {
        const auto row = item(name);
        ASSERT_TRUE(row) << name << " in " << accessibletest::describe(tree);
        const auto cell = cellOf(name);
        ASSERT_TRUE(cell);
        EXPECT_NE(row->name.find(cell->playlistInfoLabel()->stringValue()), std::string::npos) << row->name;
        EXPECT_TRUE(row->has("selectable")) << name;
        EXPECT_FALSE(row->has("selected")) << name;
    }

    gtktest::XTestKeyboard keys;
    mouse_->moveTo(int(origin_.x) + 600, int(origin_.y) + 30);
    const auto& table = screen_->playlistsViewController()->playlistsTable();
    GtkWidget* rows = static_cast<platform::ui::gtk::GtkListView&>(*table).nativeLayout();
    keys.tabUntilFocused(rows, 30, [](const auto& done) { return runUntil(done, 200ms); });
    ASSERT_TRUE(gtk_widget_has_focus(rows)) << "Tab never reaches the list";
    const auto all = screen_->data()->allPlaylists();
    const std::string first = all[0]->name(), second = all[1]->name();
    keys.press(XK_Down);
    EXPECT_TRUE(hears([&] { return item(first) && item(first)->has("selected") && item(first)->has("focused"); }))
        << accessibletest::describe(tree);
    keys.press(XK_Down);
    ASSERT_TRUE(hears([&] {
        return item(second) && item(second)->has("selected") && item(second)->has("focused") && item(first) &&
               !item(first)->has("selected") && !item(first)->has("focused");
    })) << accessibletest::describe(tree);
    const auto secondItem = *item(second);
    EXPECT_TRUE(runUntilState([&] {
        return told.wasTold("object:state-changed:focused", "list item", secondItem.name, 1);
    })) << "the move was not told: "
        << told.describe();

    // Return opens the details: the tracks' list, named after the playlist.
    keys.press(XK_Return);
    ASSERT_TRUE(runUntilState([&] { return shownDetails() == second; }));
    EXPECT_TRUE(hears([&] {
        size_t items = 0;
        for (const auto& object : tree) items += object.role == "list item" && !object.name.empty();
        return accessibletest::find(tree, "list", second).size() == 1 && items >= kPlaylists.at(second).size();
    })) << accessibletest::describe(tree);
}

// What appears is told to a screen reader as it appears: "Transfer
// Complete" and the error panel, each as an alert named by what it says.
TEST_F(KXMusicViewControllerGtkTest, TheCompletionNoticeAndTheErrorPanelAreAnnounced) {
    context_->settings().setIsPlaylistsHintShown(true);
    ASSERT_NO_FATAL_FAILURE(showScreen());
    accessibletest::AccessibleEvents told;
    ASSERT_TRUE(told.start()) << "no reader listens";
    ASSERT_NO_FATAL_FAILURE(clickCheckBox("First"));
    ASSERT_TRUE(runUntilState([&] { return screen_->completionNotice().isShown() && settled(); }));
    EXPECT_TRUE(runUntilState([&] {
        return told.wasTold("object:state-changed:showing", "alert", "Transfer Complete", 1);
    })) << told.describe();

    stopWatch();
    context_->refreshManager().refreshWithType(KXMusicRefreshTypeFull);
    ASSERT_TRUE(runUntilState([&] { return connectionPanelShown(); }));
    const std::string title = screen_->errorPanel().errorPanelTitleLabel()->stringValue();
    EXPECT_TRUE(runUntilState([&] { return told.wasTold("object:state-changed:showing", "alert", title, 1); }))
        << title << " was not told: " << told.describe();
}

// A screen reader reads the whole tree every 100 ms, listening to events,
// (the first-run hint is named by its title and its close button by what it
// does); the person closes the hint by its close button and opens
// the gear's menu and closes it, by Escape and by a click outside, and a new
// reader reads after each: the program lives on (a critical ends it here),
// the readers go on reading, and what they read at the end holds neither
// pop-over.
TEST_F(KXMusicViewControllerGtkTest, AReaderReadingAllTheTimeOutlivesEachPopover) {
    ASSERT_NO_FATAL_FAILURE(showScreen());
    const auto& hint = screen_->playlistsViewController()->playlistsHintPopover();
    ASSERT_TRUE(hint && runUntilState([&] { return hint->isVisible(); })) << "no first-run hint";
    accessibletest::TreeWalker reader;
    ASSERT_TRUE(reader.start(100ms)) << "the reader never read";
    ASSERT_TRUE(reader.readsMore(3));

    const auto hintContent = std::static_pointer_cast<KXGetStartedPopoverViewController>(hint->contentViewController());
    const auto& closeHint = *hintContent->closeButton();
    // The hint's window is read by its title, its close button by what it does.
    GtkWidget* closeWidget = platform::ui::gtk::widgetOf(closeHint.platformView().get());
    ASSERT_TRUE(closeWidget);
    AtkObject* spoken = gtk_widget_get_accessible(closeWidget);
    EXPECT_EQ(atk_object_get_role(spoken), ATK_ROLE_PUSH_BUTTON);
    EXPECT_STREQ(atk_object_get_name(spoken), "Close Hint");
    EXPECT_STREQ(atk_object_get_name(gtk_widget_get_accessible(gtk_widget_get_toplevel(closeWidget))),
                 "Let's Get Started");
    std::optional<platform::ui::Point> placed;  // the button's place, once the pop-over stays where it was put
    ASSERT_TRUE(runUntilEvery(
        50ms,
        [&] {
            const auto now = backend->screenPointOfView(*closeHint.platformView(), {0, 0});
            const bool still = now && placed && now->x == placed->x && now->y == placed->y;
            placed = now;
            return still;
        },
        60s))
        << "the hint's close button never settled on the screen";
    ASSERT_NO_FATAL_FAILURE(clickReaching(closeHint));
    ASSERT_TRUE(runUntilState([&] { return !hint->isAttached(); })) << "the close button did not close the hint";
    ASSERT_TRUE(reader.readsMore(3)) << "the reader stopped after the hint closed";
    ASSERT_TRUE(accessibletest::readAccessibleTree()) << "a new reader could not read after the hint closed";

    gtktest::XTestKeyboard keys;
    const std::vector<std::pair<const char*, std::function<void()>>> closings = {
        {"Escape", [&] { keys.press(XK_Escape); }},
        {"a click outside", [&] { mouse_->clickAt(int(origin_.x) + 300, int(origin_.y) + 30); }},
    };
    for (const auto& [how, close] : closings) {
        ASSERT_NO_FATAL_FAILURE(clickCenter(screen_->settingsButton()));
        ASSERT_TRUE(runUntilState([&] {
            return screen_->settingsMenuPopover() && screen_->settingsMenuPopover()->isVisible();
        })) << "the gear did not open its menu";
        ASSERT_TRUE(reader.readsMore(3)) << "the reader stopped while the menu was open";
        close();
        ASSERT_TRUE(runUntilState([&] { return !screen_->settingsMenuPopover(); })) << how << " did not close the menu";
        ASSERT_TRUE(reader.readsMore(3)) << "the reader stopped after " << how << " closed the menu";
        ASSERT_TRUE(accessibletest::readAccessibleTree()) << "a new reader could not read after " << how;
    }

    const auto tree = accessibletest::readAccessibleTree();
    ASSERT_TRUE(tree);
    EXPECT_EQ(accessibletest::find(*tree, "push button", "Settings").size(), 1u) << accessibletest::describe(*tree);
    for (const auto& object : *tree) {
        EXPECT_NE(object.name, "Let's Get Started") << "the closed hint is still read";
        EXPECT_NE(object.name, "Close Hint") << "the closed hint is still read";
        EXPECT_FALSE(object.has("defunct")) << object.role << ": " << object.name;
    }
}

// The keyboard reaches the list: Tab gives it the focus, Down moves the
// selection with an orange focus mark on the row, Return opens it; Tab goes
// on to the gear, which shows its focus too (kept: the focus marks' shots);
// space opens its menu with the keyboard in it, Escape closes it.
TEST_F(KXMusicViewControllerGtkTest, TheKeyboardOpensARowAndShowsWhereItIs) {
    ASSERT_NO_FATAL_FAILURE(showScreen());
    gtktest::XTestKeyboard keys;
    mouse_->moveTo(int(origin_.x) + 600, int(origin_.y) + 30);  // over the window's header, which the keys go to
    const auto& table = screen_->playlistsViewController()->playlistsTable();
    GtkWidget* rows = static_cast<platform::ui::gtk::GtkListView&>(*table).nativeLayout();
    // Tab until WIDGET has the focus (a bounded number of presses).
    const auto tabTo = [&](GtkWidget* widget) {
        return keys.tabUntilFocused(widget, 30, [](const auto& done) { return runUntil(done, 200ms); });
    };
    ASSERT_TRUE(tabTo(rows)) << "Tab never reaches the list";
    keys.press(XK_Down);
    keys.press(XK_Down);
    ASSERT_TRUE(runUntilState([&] { return table->selectedRow() == 1u; }));
    const auto cell = screen_->playlistsViewController()->cellViewForRow(1);
    ASSERT_TRUE(cell);
    const auto corner = backend->screenPointOfView(*cell->platformView(), {0, 0});
    ASSERT_TRUE(corner);
    constexpr guint32 kFocusMark = 0xF5A623, kButtonFocusMark = 0xC76F00;
    EXPECT_TRUE(runUntil([&] {
        return screenPixel(int(corner->x) + 2, int(corner->y) + KXPlaylistCellView::kHeight / 2) == kFocusMark;
    })) << "the focused row shows no focus mark";
    shot("music-main-screen-focus-row.png");
    const std::string name = screen_->data()->allPlaylists()[1]->name();
    keys.press(XK_Return);
    ASSERT_TRUE(runUntilState([&] { return shownDetails() == name; })) << "Return did not open " << name;
    ASSERT_NO_FATAL_FAILURE(clickMiddle(screen_->pageBackButton()));
    ASSERT_TRUE(runUntilState([&] { return !screen_->isPlaylistDetailsViewVisible(); }));

    // The gear, an image button, shows where the keyboard is.
    auto& gear = screen_->settingsButton();
    ASSERT_TRUE(tabTo(platform::ui::gtk::widgetOf(gear.platformView().get()))) << "Tab never reaches the gear";
    const auto gearAt = backend->screenPointOfView(*gear.platformView(), {0, 0});
    ASSERT_TRUE(gearAt);
    EXPECT_TRUE(runUntil([&] {
        return screenPixel(int(gearAt->x) + 1, int(gearAt->y) + gear.frame().height / 2) == kButtonFocusMark;
    })) << "the focused gear shows no focus mark";
    shot("music-main-screen-focus-gear.png");

    // Space opens the gear's menu with the keyboard in it; Escape closes it
    // and the keyboard is back on the gear.
    keys.press(XK_space);
    ASSERT_TRUE(runUntilState([&] {
        return screen_->settingsMenuPopover() && screen_->settingsMenuPopover()->isVisible();
    })) << "space did not open the menu";
    GtkWidget* first = nullptr;
    ASSERT_TRUE(runUntil([&] {
        auto* popup = static_cast<platform::ui::gtk::GtkPopoverWindow&>(
                          screen_->settingsMenuPopover()->window()->platformWindow())
                          .nativeWindow();
        first = gtk_window_get_focus(GTK_WINDOW(popup));
        return first && gtk_widget_has_focus(first);
    })) << "the menu did not take the keyboard";
    shot("music-main-screen-focus-menu.png");
    keys.press(XK_Escape);
    ASSERT_TRUE(runUntilState([&] {
        return !screen_->settingsMenuPopover() || !screen_->settingsMenuPopover()->isAttached();
    })) << "Escape did not close the menu";
    EXPECT_TRUE(runUntil([&] { return gtk_widget_has_focus(platform::ui::gtk::widgetOf(gear.platformView().get())); }))
        << "the keyboard did not come back to the gear";
}

// Space on the focused row ticks its check box and opens nothing; space again
// unticks it. Return opens the row, and the keyboard goes with the person
// into the details.
TEST_F(KXMusicViewControllerGtkTest, SpaceTicksTheFocusedRowAndReturnOpensIt) {
    ASSERT_NO_FATAL_FAILURE(showScreen());
    gtktest::XTestKeyboard keys;
    mouse_->moveTo(int(origin_.x) + 600, int(origin_.y) + 30);  // over the window's header, which the keys go to
    const auto& table = screen_->playlistsViewController()->playlistsTable();
    GtkWidget* rows = static_cast<platform::ui::gtk::GtkListView&>(*table).nativeLayout();
    keys.tabUntilFocused(rows, 30, [](const auto& done) { return runUntil(done, 200ms); });
    ASSERT_TRUE(gtk_widget_has_focus(rows)) << "Tab never reaches the list";
    keys.press(XK_Down);
    ASSERT_TRUE(runUntilState([&] { return table->selectedRow() == 0u; }));
    const auto& playlist = screen_->data()->allPlaylists()[0];
    const std::string name = playlist->name(), id = playlist->playlistId();
    const auto& marks = context_->playlistsSelection();
    keys.press(XK_space);
    EXPECT_TRUE(runUntilState([&] { return marks.isPlaylistSelected(id); })) << "space did not tick " << name;
    keys.press(XK_space);
    EXPECT_TRUE(runUntilState([&] { return !marks.isPlaylistSelected(id); })) << "space did not untick " << name;
    EXPECT_FALSE(screen_->isPlaylistDetailsViewVisible()) << "space opened the row";
    ASSERT_TRUE(runUntilState([&] { return settled(); })) << describe();

    keys.press(XK_Return);
    ASSERT_TRUE(runUntilState([&] { return shownDetails() == name; })) << "Return did not open " << name;
    auto* native = dynamic_cast<platform::ui::gtk::GtkUiWindow*>(window_.get())->nativeWindow();
    GtkWidget* details = platform::ui::gtk::widgetOf(screen_->tracksViewController()->view()->platformView().get());
    EXPECT_TRUE(runUntil([&] {
        GtkWidget* focus = gtk_window_get_focus(native);
        return focus && gtk_widget_has_focus(focus) && gtk_widget_is_ancestor(focus, details);
    })) << "the keyboard did not follow into the details";
}

// Every control of the list and of a user-made playlist's details that takes
// the keyboard shows a focus mark that stands out from what it sits on (at
// least 3:1), read from the screen, Tab after Tab.
TEST_F(KXMusicViewControllerGtkTest, EveryFocusedControlShowsItsMark) {
    context_->localPlaylistsManager().internalPlaylistsManager().createPlaylist("Made Here");
    extraRows_ = 1;
    ASSERT_NO_FATAL_FAILURE(showScreen());
    gtktest::XTestKeyboard keys;
    mouse_->moveTo(int(origin_.x) + 600, int(origin_.y) + 30);
    auto* native = dynamic_cast<platform::ui::gtk::GtkUiWindow*>(window_.get())->nativeWindow();
    const auto tab = [&] {
        keys.press(XK_Tab);
        keys.settle();
    };
    const auto check = [&](const std::string& name) {
        ASSERT_TRUE(runUntil([&] { return gtk_window_get_focus(native) != nullptr; })) << name << ": no focus";
        const auto stops = focusStops(native, 24, name, tab);
        EXPECT_GE(stops.size(), 3u) << name;
        for (const auto& stop : stops)
            EXPECT_TRUE(stop.standsOut())
                << name << ": " << stop.name << ": " << stop.markPixels << " pixels of its mark stand out ("
                << stop.width << " x " << stop.height << ")";
    };
    tab();
    ASSERT_NO_FATAL_FAILURE(check("music-main-screen-focus"));
    ASSERT_NO_FATAL_FAILURE(clickRowName("Made Here"));
    ASSERT_TRUE(runUntilState([&] { return shownDetails() == "Made Here"; }));
    mouse_->moveTo(int(origin_.x) + 600, int(origin_.y) + 30);
    tab();
    ASSERT_NO_FATAL_FAILURE(check("music-details-focus"));
}

// A person ticks a playlist and unticks it at once, each action handled by
// GTK before the row is shown again, by either road a person has: a click on
// its check box, or Space on its row selected by the keys. Each acts on the
// playlist as it is then, not as the row last showed it: the first ticks, the
// second unticks what the first ticked; the plan made after them sends
// nothing of it to the watch, no sync starts, and the untick holds once the
// screen settles.
TEST_F(KXMusicViewControllerGtkTest, TwoClicksBeforeTheRowIsShownAgainTickAndUntick) {
    struct Road {
        const char* what;
        std::string name;           // the playlist, one of its own for each road
        std::function<void()> act;  // an X event, handled by GTK alone
    };
    const std::vector<Road> roads = {
        {"a click on the check box", "Late",
         [&] {
             ASSERT_NO_FATAL_FAILURE(clickCheckBox("Late"));
             ASSERT_NO_FATAL_FAILURE(handleClickOnly());
         }},
        {"Space on the selected row", "First",
         [&] {
             keys().press(XK_space);
             ASSERT_NO_FATAL_FAILURE(handleClickOnly(GDK_KEY_RELEASE));
         }},
    };
    context_->settings().setIsPlaylistsHintShown(true);
    ASSERT_NO_FATAL_FAILURE(showScreen());
    const auto& marks = context_->playlistsSelection();
    const auto& table = *screen_->playlistsViewController()->playlistsTable();
    for (const auto& road : roads) {
        SCOPED_TRACE(road.what);
        ASSERT_TRUE(runUntilState([&] { return settled(); })) << describe();
        const std::string id = idOf(road.name);
        ASSERT_FALSE(marks.isPlaylistSelected(id));
        // The keys on the playlist's row (the click road clicks with them there too).
        giveWindowTheKeys();
        ASSERT_TRUE(gtk_widget_has_focus(rowsWidget()) || tabTo(rowsWidget())) << "Tab never reaches the list";
        for (size_t i = 0; i < rows() && table.selectedRow() != rowOf(road.name); ++i) {
            const auto before = table.selectedRow();
            keys().press(before && before > rowOf(road.name) ? XK_Up : XK_Down);
            runUntilState([&] { return table.selectedRow() != before; });
        }
        ASSERT_EQ(table.selectedRow(), rowOf(road.name));
        SyncStarts starts(context_->playlistsSyncManager());
        const int reloadsBefore = screen_->reloadCount();
        ASSERT_NO_FATAL_FAILURE(road.act());
        ASSERT_TRUE(marks.isPlaylistSelected(id)) << "the first did not tick: " << describe();
        ASSERT_NO_FATAL_FAILURE(road.act());
        EXPECT_FALSE(marks.isPlaylistSelected(id)) << "the second did not untick: " << describe();
        // What goes to the watch: the plan made once the loads after both are done.
        ASSERT_TRUE(runUntilState([&] {
            return screen_->reloadCount() > reloadsBefore && !screen_->dataLoader()->isLoading();
        })) << describe();
        for (const auto& playlist : screen_->data()->syncParams().toUpload)
            EXPECT_NE(playlist->getId(), id) << road.name << " goes to the watch";
        ASSERT_TRUE(runUntilState([&] { return settled(); })) << describe();
        EXPECT_FALSE(marks.isPlaylistSelected(id)) << "the untick did not hold: " << describe();
        EXPECT_EQ(starts.count, 0) << "a sync started";
    }
}

// The web service refuses the booking of storage (a full watch): a person
// ticks a playlist, the sync fails out of space and its marks are dropped.
// No plan made before the drop starts a second sync, so the last result
// stays the failure: the storage-full panel shows (without the overlay) and
// a screen reader is told it as an alert named by its title, the tick is
// gone and no completion notice ever shows. Then the person ticks
// the playlist again and unticks it at once, the second click handled after
// the build for the tick ended but before its result was delivered: that
// plan, made for a tick that is gone, starts no sync either.
TEST_F(KXMusicViewControllerGtkTest, AFullWatchShowsTheStorageFullPanelAndNoCompletion) {
    Json::Value refused;
    refused["path"] = std::string("/oktu/v1/") + Site::OktuService::EKCBCHJD_VOJLX_ID;
    refused["kind"] = "status";
    refused["status"] = 400;
    refused["body"] = R"({"error":{"errorCode":1011,"message":"not enough space"}})";
    refused["times"] = 1;  // a second sync would get its storage and complete
    ASSERT_NO_FATAL_FAILURE(showScreen());
    accessibletest::AccessibleEvents told;  // a screen reader hears the panel as it appears
    ASSERT_TRUE(told.start()) << "no reader listens";
    peers_->site->fault(refused);  // once the screen settled: the next booking is the tick's
    auto& sync = context_->playlistsSyncManager();
    SyncStarts starts(sync);
    bool noticeShown = false;
    const auto watchNotice = [&] { return noticeShown = noticeShown || screen_->completionNotice().isShown(); };
    const auto& marks = context_->playlistsSelection();

    // A playlist no other test of the suite books storage for.
    ASSERT_NO_FATAL_FAILURE(clickCheckBox("Late"));
    ASSERT_TRUE(runUntilState([&] {
        watchNotice();
        return starts.count > 0 && !sync.isSyncing() && marks.selectedPlaylists().empty();
    })) << describe();
    // Until a result planned after the drop was acted on.
    const int resultsBefore = screen_->reloadCount();
    ASSERT_TRUE(runUntilState([&] {
        watchNotice();
        return screen_->reloadCount() > resultsBefore && !screen_->dataLoader()->isLoading() && !sync.isSyncing();
    })) << describe();
    ASSERT_TRUE(sync.lastResult());
    EXPECT_EQ(sync.lastResult()->getError(), Music::ServiceResult::OUT_OF_SPACE_ERROR) << describe();
    EXPECT_EQ(starts.count, 1) << "a plan made before the marks were dropped started a second sync";
    EXPECT_FALSE(noticeShown) << "a completion notice for a failed sync";
    EXPECT_EQ(context_->errorsController().currentError(), KXMusicErrorStorageFull) << describe();
    EXPECT_TRUE(screen_->errorPanel().isPanelShown());
    EXPECT_TRUE(screen_->errorPanel().overlayView()->isHidden()) << "the screen stays usable";
    const guint32 pink = rgb(KXMusicTheme::defaultTheme().errorPanelColor());
    EXPECT_TRUE(runUntilEvery(
        50ms, [&] { return at(300, KXMusicViewController::kHeaderHeight + 2) == pink; }, 20s))
        << "the panel in sight";
    shot("music-main-screen-storage-full.png");
    const std::string title = screen_->errorPanel().errorPanelTitleLabel()->stringValue();
    EXPECT_TRUE(runUntilState([&] { return told.wasTold("object:state-changed:showing", "alert", title, 1); }))
        << title << " was not told: " << told.describe();

    // The tick again, and its build run to its end: its result waits on the main loop.
    const std::string late = idOf("Late");
    ASSERT_NO_FATAL_FAILURE(clickCheckBox("Late"));
    ASSERT_TRUE(runUntilState([&] {
        const auto& build = screen_->dataLoader()->currentOperation();
        return build && build->snapshot().selectedPlaylists.count(late) > 0;
    })) << describe();
    ASSERT_TRUE(platform::TaskQueue::waitUntilPoolIdle(std::chrono::minutes(1)));
    ASSERT_TRUE(screen_->dataLoader()->isLoading()) << "the tick's result came before the second click";
    // The untick, handled by GTK before that result is delivered.
    ASSERT_NO_FATAL_FAILURE(clickCheckBox("Late"));
    ASSERT_NO_FATAL_FAILURE(handleClickOnly());
    ASSERT_TRUE(marks.selectedPlaylists().empty()) << "the second click did not untick: " << describe();
    ASSERT_TRUE(screen_->dataLoader()->isLoading());
    ASSERT_TRUE(runUntilState([&] {
        watchNotice();
        return marks.selectedPlaylists().empty() && !screen_->dataLoader()->isLoading() && !sync.isSyncing();
    })) << describe();
    EXPECT_EQ(starts.count, 1) << "the plan made for the tick started a sync after the untick";
    EXPECT_FALSE(noticeShown) << "a completion notice after the untick";
    EXPECT_EQ(context_->errorsController().currentError(), KXMusicErrorStorageFull) << describe();
    EXPECT_TRUE(screen_->errorPanel().isPanelShown());
    closeWindow();
}

// No playlist is found on this computer: the placeholder's "ADD FOLDER",
// clicked, brings the Advanced Settings sheet over the window.
TEST_F(KXMusicViewControllerGtkTest, AddFolderOpensTheAdvancedSettingsSheet) {
    const std::string empty = root_ + "/Empty";
    std::filesystem::create_directories(empty);
    context_->settings().setMusicFolders({empty});
    ASSERT_NO_FATAL_FAILURE(showScreen(false));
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

// The first-run hint's pop-over never takes the keyboard: its close button
// is offered to no keyboard (a screen reader does not hear it as focusable),
// and Escape in the window, which the person's keys reach, closes the hint
// for good as the button does.
TEST_F(KXMusicViewControllerGtkTest, EscapeClosesTheFirstRunHint) {
    ASSERT_NO_FATAL_FAILURE(showScreen());
    const auto& hint = screen_->playlistsViewController()->playlistsHintPopover();
    ASSERT_TRUE(hint && runUntilState([&] { return hint->isVisible(); })) << "no first-run hint";
    std::vector<accessibletest::AccessibleObject> tree;
    ASSERT_TRUE(hears(tree, [&] { return accessibletest::find(tree, "push button", "Close Hint").size() == 1; }))
        << accessibletest::describe(tree);
    EXPECT_FALSE(accessibletest::find(tree, "push button", "Close Hint").front().has("focusable"))
        << "the keyboard is offered a button it never reaches";

    gtktest::XTestKeyboard keys;
    mouse_->moveTo(int(origin_.x) + 600, int(origin_.y) + 30);
    auto* native = dynamic_cast<platform::ui::gtk::GtkUiWindow*>(window_.get())->nativeWindow();
    XSetInputFocus(keys.display, GDK_WINDOW_XID(gtk_widget_get_window(GTK_WIDGET(native))), RevertToParent,
                   CurrentTime);
    keys.settle();
    keys.press(XK_Escape);
    EXPECT_TRUE(runUntilState([&] { return !hint->isAttached(); })) << "Escape did not close the hint";
    EXPECT_TRUE(context_->settings().isPlaylistsHintShown()) << "the hint would come back";
    platform::EventLoop::main().runFor(300ms);
    EXPECT_FALSE(hint->isAttached()) << "the hint came back";
}

// What a screen reader meets carries a name: no scroll pane around a list
// is a focus stop without one (on the list, in a playlist's details and in
// the gear's menu), the gear's menu is a window named as the gear is, and
// the Delete Playlist alert reads by its message, its OK the default.
TEST_F(KXMusicViewControllerGtkTest, AScreenReaderMeetsPanesMenusAndAlertsByName) {
    using accessibletest::AccessibleObject;
    context_->settings().setIsPlaylistsHintShown(true);
    auto& made = context_->localPlaylistsManager().internalPlaylistsManager();
    made.createPlaylist("Made Here");
    extraRows_ = 1;
    ASSERT_NO_FATAL_FAILURE(showScreen());
    std::vector<AccessibleObject> tree;
    const auto unnamedStops = [&] {
        int count = 0;
        for (const auto& object : tree)
            count += object.role == "scroll pane" && object.has("focusable") && object.name.empty();
        return count;
    };
    ASSERT_TRUE(hears(tree, [&] { return accessibletest::find(tree, "list", "Playlists").size() == 1; }))
        << accessibletest::describe(tree);
    EXPECT_EQ(unnamedStops(), 0) << "unnamed scroll panes on the list";

    ASSERT_NO_FATAL_FAILURE(clickCenter(screen_->settingsButton()));
    ASSERT_TRUE(runUntilState([&] {
        return screen_->settingsMenuPopover() && screen_->settingsMenuPopover()->isVisible();
    })) << "the gear did not open its menu";
    EXPECT_TRUE(hears(tree, [&] { return accessibletest::find(tree, "window", "Settings").size() == 1; }))
        << accessibletest::describe(tree);
    for (const auto& object : tree) EXPECT_FALSE(object.role == "window" && object.name.empty()) << "an unnamed window";
    // The gear's pop-over is a menu of menu items, not a window of push buttons.
    EXPECT_EQ(accessibletest::find(tree, "menu", "Settings").size(), 1u) << accessibletest::describe(tree);
    for (const char* item : {"Advanced Settings", "Log Out"}) {
        EXPECT_EQ(accessibletest::find(tree, "menu item", item).size(), 1u) << item;
        EXPECT_TRUE(accessibletest::find(tree, "push button", item).empty()) << item;
    }
    gtktest::XTestKeyboard keys;
    keys.press(XK_Escape);  // the menu holds the keyboard
    ASSERT_TRUE(runUntilState([&] { return !screen_->settingsMenuPopover(); })) << "Escape did not close the menu";

    ASSERT_NO_FATAL_FAILURE(clickRowName("Made Here"));
    ASSERT_TRUE(runUntilState([&] { return shownDetails() == "Made Here"; }));
    ASSERT_TRUE(hears(tree, [&] { return accessibletest::find(tree, "list", "Made Here").size() == 1; }))
        << accessibletest::describe(tree);
    EXPECT_EQ(unnamedStops(), 0) << "unnamed scroll panes in the details";

    // The bin, clicked: the alert runs its own loop, in which the reader
    // reads and the person then presses Escape.
    auto& loop = platform::EventLoop::main();
    std::vector<AccessibleObject> heard;
    int reads = 0;
    bool answered = false;
    const auto person = loop.addTimer(50ms, [&] {
        GtkWidget* dialog = shownAlert();
        if (!dialog) return true;
        if (auto read = accessibletest::readAccessibleTree()) heard = std::move(*read);
        if (accessibletest::find(heard, "push button", "Cancel").empty() && ++reads < 20) return true;
        XSetInputFocus(keys.display, GDK_WINDOW_XID(gtk_widget_get_window(dialog)), RevertToParent, CurrentTime);
        keys.settle();
        keys.press(XK_Escape);
        answered = true;
        return false;
    });
    const auto guard = loop.postDelayed(std::chrono::minutes(3), [] {
        // Never left hanging: whatever alert is up is cancelled.
        GList* toplevels = gtk_window_list_toplevels();
        for (GList* l = toplevels; l; l = l->next)
            if (GTK_IS_DIALOG(l->data)) gtk_dialog_response(GTK_DIALOG(l->data), GTK_RESPONSE_DELETE_EVENT);
        g_list_free(toplevels);
    });
    ASSERT_EQ(screen_->headerButton(), KXMusicViewController::HeaderButton::Delete);
    ASSERT_NO_FATAL_FAILURE(clickCenter(screen_->settingsButton()));
    const bool ended = runUntilState([&] { return answered && !shownAlert(); });
    loop.remove(person);
    loop.remove(guard);
    ASSERT_TRUE(ended) << "the alert never showed";
    const auto alerts = accessibletest::find(heard, "alert", "Delete Playlist");
    EXPECT_EQ(alerts.size(), 1u) << accessibletest::describe(heard);
    const auto ok = accessibletest::find(heard, "push button", "OK");
    ASSERT_EQ(ok.size(), 1u) << accessibletest::describe(heard);
    EXPECT_TRUE(ok.front().has("is-default")) << "OK is not the default: " << ok.front().states;
    EXPECT_TRUE(runUntilState([&] { return shownDetails() == "Made Here"; })) << "Escape deleted the playlist";
}

// The disk of the settings and of the user-made playlists is full: a person
// ticks a playlist, and makes a playlist, with the X server's clicks; each
// change that cannot be saved is said in an alert over the window that a
// screen reader reads by its message, naming the file and why, and the file
// stays as it was, byte for byte.
TEST_F(KXMusicViewControllerGtkTest, EachChangeAFullDiskCannotKeepIsSaidOverTheWindow) {
    using accessibletest::AccessibleObject;
    std::string whyNot;
    if (!testsupport::mountns::inOwnMounts(&whyNot)) GTEST_SKIP() << whyNot;
    const std::string full = testsupport::makeTempDir("full");
    const auto mount = testsupport::ScratchMount::make(full, 256 * 1024, whyNot);
    if (!mount) GTEST_SKIP() << whyNot;
    context_->settings().setIsPlaylistsHintShown(true);
    auto& made = context_->localPlaylistsManager().internalPlaylistsManager();
    ASSERT_TRUE(made.createPlaylist("Made Here"));
    extraRows_ = 1;
    ASSERT_NO_FATAL_FAILURE(showScreen());
    // Each file moved onto the small disk, a link in its place (the settings
    // and the store write the file a link leads to), and the disk filled.
    context_->settings().waitForPendingWrites();
    std::map<std::string, std::string> old;
    for (const char* name : {"settings.plist", "playlists.db"}) {
        const std::string file = root_ + "/" + name;
        old[name] = testsupport::readFile(file);
        ASSERT_FALSE(old[name].empty()) << name;
        testsupport::writeFile(full + "/" + name, old[name]);
        std::filesystem::remove(file);
        std::filesystem::create_symlink(full + "/" + name, file);
    }
    ASSERT_TRUE(mount->fill(full + "/filler"));

    struct Case {
        const char* file;
        const char* message;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"settings.plist", "Your music choices could not be saved", [&] { clickCheckBox("Late"); }},
        {"playlists.db", "Your playlist could not be changed",
         [&] { clickMiddle(*screen_->playlistsViewController()->createPlaylistButton()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        ASSERT_NO_FATAL_FAILURE(c.change());
        ASSERT_TRUE(runUntilState([&] { return shownAlert() != nullptr; })) << "nothing was said: " << describe();
        std::vector<AccessibleObject> tree;
        EXPECT_TRUE(hears(tree, [&] { return accessibletest::find(tree, "alert", c.message).size() == 1; }))
            << accessibletest::describe(tree);
        gchar* said = nullptr;
        g_object_get(shownAlert(), "secondary-text", &said, nullptr);
        const std::string why = said ? said : "";
        g_free(said);
        EXPECT_NE(why.find(full + "/" + c.file), std::string::npos) << why;
        EXPECT_NE(why.find("No space left on device"), std::string::npos) << why;
        EXPECT_EQ(testsupport::readFile(full + "/" + c.file), old[c.file]);
        gtk_dialog_response(GTK_DIALOG(shownAlert()), GTK_RESPONSE_DELETE_EVENT);
        ASSERT_TRUE(runUntilState([&] { return !window_->hasSheet() && !shownAlert(); }));
    }
    EXPECT_EQ(rows(), kPlaylists.size() + 1) << "a playlist the store did not keep is shown";
}

// A user-made playlist's details read as the eye reads them: Tab goes from
// the title's rename button to the check box, to ADD SONGS, to the list.
// The rename button starts the rename: the name being typed shows a frame
// that stands out from the white around it (at least 3:1), read from the
// screen, and none once Return has kept the new name.
TEST_F(KXMusicViewControllerGtkTest, TheDetailsReadInOrderAndTheNameBeingTypedShowsAFrame) {
    context_->settings().setIsPlaylistsHintShown(true);
    auto& made = context_->localPlaylistsManager().internalPlaylistsManager();
    made.addTracksToPlaylist(made.createPlaylist("Made Here")->getId(), {track("a"), track("b")});
    extraRows_ = 1;
    ASSERT_NO_FATAL_FAILURE(showScreen());
    ASSERT_NO_FATAL_FAILURE(clickRowName("Made Here"));
    ASSERT_TRUE(runUntilState([&] { return shownDetails() == "Made Here" && rowsOfDetails() == 2; }));
    const auto& tracks = *screen_->tracksViewController();
    const auto widget = [](const KXBaseView& view) { return platform::ui::gtk::widgetOf(view.platformView().get()); };
    GtkWidget* rename = widget(*tracks.editNameButton());
    GtkWidget* box = widget(*tracks.statusView()->imageButton());
    GtkWidget* add = widget(*tracks.addTracksButton());
    GtkWidget* list = static_cast<platform::ui::gtk::GtkListView&>(*tracks.tracksTable()).nativeLayout();
    ASSERT_TRUE(rename && box && add && list);
    gtktest::XTestKeyboard keys;
    mouse_->moveTo(int(origin_.x) + 600, int(origin_.y) + 30);
    auto* native = dynamic_cast<platform::ui::gtk::GtkUiWindow*>(window_.get())->nativeWindow();
    XSetInputFocus(keys.display, GDK_WINDOW_XID(gtk_widget_get_window(GTK_WIDGET(native))), RevertToParent,
                   CurrentTime);
    keys.settle();
    // The order in which Tab meets them, from the window's first stop round to it again.
    std::vector<GtkWidget*> order;
    GtkWidget* first = nullptr;
    for (int tab = 0; tab < 40; ++tab) {
        GtkWidget* before = gtk_window_get_focus(native);
        keys.press(XK_Tab);
        keys.settle();
        runUntil([&] { return gtk_window_get_focus(native) != before; }, 2s);
        GtkWidget* now = gtk_window_get_focus(native);
        if (!now || now == first) break;
        if (!first) first = now;
        order.push_back(now);
    }
    // Read round from the title's button: where each stop comes, and the whole round for a failure.
    std::rotate(order.begin(), std::find(order.begin(), order.end(), rename), order.end());
    const auto place = [&](GtkWidget* w) { return std::find(order.begin(), order.end(), w) - order.begin(); };
    std::string round;
    for (GtkWidget* stop : order) {
        const char* name = atk_object_get_name(gtk_widget_get_accessible(stop));
        round += std::string(G_OBJECT_TYPE_NAME(stop)) + " \"" + (name ? name : "") + "\", ";
    }
    const std::vector<std::pair<const char*, GtkWidget*>> expected = {
        {"Rename Playlist", rename}, {"the check box", box}, {"ADD SONGS", add}, {"the list", list}};
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_LT(place(expected[i].second), long(order.size())) << expected[i].first << " is no Tab stop";
        if (i > 0) {
            EXPECT_LT(place(expected[i - 1].second), place(expected[i].second))
                << expected[i].first << " comes before " << expected[i - 1].first << ": " << round;
        }
    }

    // The rename, by keys: a frame round the name while it is typed.
    const auto& title = *tracks.headerTitle();
    const auto corner = backend->screenPointOfView(*title.platformView(), {0, 0});
    ASSERT_TRUE(corner);
    const int edgeX = int(corner->x) - 4, edgeY = int(corner->y) + title.frame().height / 2;
    const guint32 white = 0xFFFFFF;
    EXPECT_TRUE(runUntil([&] { return screenPixel(edgeX, edgeY) == white; })) << "a frame before the rename";
    keys.tabUntilFocused(rename, 40, [](const auto& done) { return runUntil(done, 200ms); });
    ASSERT_TRUE(gtk_widget_has_focus(rename)) << "Tab never reaches Rename Playlist";
    keys.press(XK_Return);
    ASSERT_TRUE(runUntilState([&] { return title.isEditing(); }))
        << "Return on Rename Playlist did not start the rename";
    keys.type(" Again");
    EXPECT_TRUE(runUntil([&] { return contrastRatio(screenPixel(edgeX, edgeY), white) >= 3.0; }))
        << "the name being typed shows no frame: #" << std::hex << screenPixel(edgeX, edgeY);
    shot("music-details-rename.png");
    keys.press(XK_Return);
    EXPECT_TRUE(runUntilState([&] { return !title.isEditing(); }));
    EXPECT_TRUE(runUntil([&] { return screenPixel(edgeX, edgeY) == white; })) << "the frame stayed after the rename";
}

// "Add Songs", clicked on a user-made playlist's details: the chooser belongs
// to the music window (transient for it, modal, so no other playlist can be
// opened behind it) and its filter is named.
TEST_F(KXMusicViewControllerGtkTest, AddSongsChooserBelongsToItsWindowAndItsPlaylist) {
    context_->localPlaylistsManager().internalPlaylistsManager().createPlaylist("Made Here");
    extraRows_ = 1;
    ASSERT_NO_FATAL_FAILURE(showScreen());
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

    closeWindow();
}

// "Add Songs" opened from one playlist adds to that playlist: the person goes
// Back and clicks another playlist while the chooser is open, then picks a
// song in the chooser by keys; the song lands in the first playlist only.
TEST_F(KXMusicViewControllerGtkTest, AddSongsAddsToThePlaylistTheChooserWasOpenedFor) {
    auto& made = context_->localPlaylistsManager().internalPlaylistsManager();
    const std::string first = made.createPlaylist("Made Here")->getId();
    const std::string second = made.createPlaylist("Made Too")->getId();
    extraRows_ = 2;
    const std::string song = root_ + "/pick/song.mp3";
    std::filesystem::create_directories(root_ + "/pick");
    std::filesystem::copy_file(track("a"), song);
    ASSERT_NO_FATAL_FAILURE(showScreen());
    ASSERT_NO_FATAL_FAILURE(clickRowName("Made Here"));
    ASSERT_TRUE(runUntilState([&] { return shownDetails() == "Made Here"; }));
    platform::EventLoop::main().runUntil([] { return false; }, 300ms);  // drawn
    ASSERT_NO_FATAL_FAILURE(clickCenter(*screen_->tracksViewController()->addTracksButton()));
    GtkWindow* chooser = nullptr;
    ASSERT_TRUE(runUntilState([&] { return (chooser = shownFileChooser()) != nullptr; })) << "no chooser";

    // Back and another playlist, as far as the person's clicks reach: the
    // chooser moved clear of the list and the back button first.
    gtk_window_move(chooser, 520, 200);
    ASSERT_TRUE(runUntilState([&] {
        int x = 0, y = 0;
        GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(chooser));
        if (native) gdk_window_get_origin(native, &x, &y);
        return x >= 520;
    }));
    if (const auto back = backend->screenPointOfView(*screen_->pageBackButton().platformView(), {4, 4}))
        mouse_->clickAt(int(back->x) + 4, int(back->y) + 4);
    mouse_->settle();
    platform::EventLoop::main().drain();
    if (!screen_->isPlaylistDetailsViewVisible()) {
        ASSERT_NO_FATAL_FAILURE(clickRowName("Made Too"));
        ASSERT_TRUE(runUntilState([&] { return shownDetails() == "Made Too"; }));
    }

    // The song picked by keys: its path typed into the chooser's location.
    gtktest::XTestKeyboard keys;
    ASSERT_TRUE(runUntilState([&] { return gtk_widget_get_mapped(GTK_WIDGET(chooser)); }));
    ASSERT_EQ(keys.typeIntoFileChooser(chooser, song, [&](auto done) { return runUntilState(done); }), "");
    // Return, again where the chooser first went to the typed folder (as from its recent files).
    for (int press = 0; press < 3 && shownFileChooser(); ++press) {
        keys.press(XK_Return);
        runUntil([&] { return !shownFileChooser(); }, 5s);
    }
    const auto tracksOf = [&](const std::string& id) {
        const auto playlist = made.playlists().getPlaylistWithId(id);
        return playlist ? playlist->getContent().getTracks().size() : size_t(0);
    };
    ASSERT_TRUE(runUntilState([&] { return !shownFileChooser() && tracksOf(first) + tracksOf(second) > 0; }))
        << "the chosen song reached no playlist; chooser shown " << (shownFileChooser() != nullptr);
    EXPECT_EQ(tracksOf(first), 1u) << "the playlist the chooser was opened for";
    EXPECT_EQ(tracksOf(second), 0u) << "the playlist shown when it closed";
    closeWindow();
}

// ---- Where the keyboard goes when its control goes away ----

// Space on the details' check box of a playlist on the watch unticks it: the
// box gives way to a spinner while the playlist leaves the watch, and the
// keyboard is back on the box once it shows again.
TEST_F(KXMusicViewControllerGtkTest, TheKeyboardStaysOnTheDetailsCheckBoxThroughAnUntick) {
    ASSERT_NO_FATAL_FAILURE(showScreen());
    ASSERT_NO_FATAL_FAILURE(clickCheckBox("First"));
    ASSERT_TRUE(runUntilState([&] { return settled() && rowState("First") == KXPlaylistSyncStateSynced; }))
        << describe();
    ASSERT_NO_FATAL_FAILURE(clickRowName("First"));
    ASSERT_TRUE(runUntilState([&] { return shownDetails() == "First"; }));
    giveWindowTheKeys();
    GtkWidget* box = widgetOf(*screen_->tracksViewController()->statusView()->imageButton());
    ASSERT_TRUE(tabTo(box)) << "Tab never reaches the check box";
    keys().press(XK_space);
    ASSERT_TRUE(runUntilState([&] { return settled() && rowState("First") == KXPlaylistSyncStateNotSelected; }))
        << describe();
    EXPECT_TRUE(runUntil([&] { return gtk_window_get_focus(nativeWindow()) == box && gtk_widget_has_focus(box); }))
        << "the keyboard is on " << focusNow();
}

// Escape in the name field while renaming keeps the old name and puts the
// keyboard back on "Rename Playlist", as Return does.
TEST_F(KXMusicViewControllerGtkTest, EscapeInTheNameFieldPutsTheKeyboardBackOnRename) {
    context_->localPlaylistsManager().internalPlaylistsManager().createPlaylist("Made Here");
    extraRows_ = 1;
    ASSERT_NO_FATAL_FAILURE(showScreen());
    ASSERT_NO_FATAL_FAILURE(clickRowName("Made Here"));
    ASSERT_TRUE(runUntilState([&] { return shownDetails() == "Made Here"; }));
    const auto& details = *screen_->tracksViewController();
    giveWindowTheKeys();
    GtkWidget* rename = widgetOf(*details.editNameButton());
    ASSERT_TRUE(tabTo(rename)) << "Tab never reaches Rename Playlist";
    keys().press(XK_Return);
    ASSERT_TRUE(runUntil([&] { return details.headerTitle()->isEditing(); })) << "Return did not start the rename";
    keys().type("Other");
    keys().press(XK_Escape);
    ASSERT_TRUE(runUntil([&] { return !details.headerTitle()->isEditing(); })) << "Escape did not end the rename";
    EXPECT_EQ(details.headerTitle()->stringValue(), "Made Here");
    EXPECT_EQ(shownDetails(), "Made Here");
    EXPECT_TRUE(runUntil([&] { return gtk_widget_has_focus(rename); })) << "the keyboard is on " << focusNow();
}

// The only playlist, held only by the watch, is unticked by Space on its
// row: the row goes, the placeholder shows and the keyboard is on its "ADD
// FOLDER".
TEST_F(KXMusicViewControllerGtkTest, TheLastRowGoingPutsTheKeyboardOnAddFolder) {
    ASSERT_NO_FATAL_FAILURE(showScreen());
    ASSERT_NO_FATAL_FAILURE(clickCheckBox("Late"));
    ASSERT_TRUE(runUntilState([&] { return settled() && rowState("Late") == KXPlaylistSyncStateSynced; }))
        << describe();
    const std::string empty = root_ + "/Empty";
    std::filesystem::create_directories(empty);
    context_->settings().setMusicFolders({empty});
    ASSERT_TRUE(runUntilState([&] { return settled() && rows() == 1 && rowOf("Late"); })) << describe();
    const auto& list = *screen_->playlistsViewController();
    giveWindowTheKeys();
    ASSERT_TRUE(tabTo(rowsWidget())) << "Tab never reaches the list";
    keys().press(XK_Down);
    ASSERT_TRUE(runUntil([&] { return list.playlistsTable()->selectedRow() == 0u; }));
    keys().press(XK_space);
    ASSERT_TRUE(runUntilState([&] { return settled() && rows() == 0 && list.isPlaceholderShown(); })) << describe();
    GtkWidget* addFolder = widgetOf(*list.placeholderButton());
    EXPECT_TRUE(runUntil([&] { return gtk_widget_has_focus(addFolder); })) << "the keyboard is on " << focusNow();
}

// Back from the details by keys puts the keyboard on the row the person
// came from, not on the same button now leaving the music screen.
TEST_F(KXMusicViewControllerGtkTest, BackFromTheDetailsByKeysPutsTheKeyboardOnTheRow) {
    ASSERT_NO_FATAL_FAILURE(showScreen());
    const auto& table = screen_->playlistsViewController()->playlistsTable();
    giveWindowTheKeys();
    ASSERT_TRUE(tabTo(rowsWidget())) << "Tab never reaches the list";
    keys().press(XK_Down);
    keys().press(XK_Down);
    ASSERT_TRUE(runUntil([&] { return table->selectedRow() == 1u; }));
    const std::string name = screen_->data()->allPlaylists()[1]->name();
    keys().press(XK_Return);
    ASSERT_TRUE(runUntilState([&] { return shownDetails() == name; }));
    ASSERT_TRUE(tabTo(widgetOf(screen_->pageBackButton()))) << "Tab never reaches the back button";
    keys().press(XK_Return);
    ASSERT_TRUE(runUntilState([&] { return !screen_->isPlaylistDetailsViewVisible(); }));
    EXPECT_TRUE(runUntil([&] { return gtk_widget_has_focus(rowsWidget()) && table->selectedRow() == rowOf(name); }))
        << "the keyboard is on " << focusNow();
}

// "NEW PLAYLIST" by keys puts the keyboard on the new playlist's row, and a
// screen reader is told the row by its name.
TEST_F(KXMusicViewControllerGtkTest, ANewPlaylistsRowTakesTheKeyboardAndIsAnnounced) {
    context_->settings().setIsPlaylistsHintShown(true);
    ASSERT_NO_FATAL_FAILURE(showScreen());
    accessibletest::AccessibleEvents told;
    ASSERT_TRUE(told.start()) << "no reader listens";
    giveWindowTheKeys();
    ASSERT_TRUE(tabTo(widgetOf(*screen_->playlistsViewController()->createPlaylistButton())))
        << "Tab never reaches NEW PLAYLIST";
    keys().press(XK_Return);
    ASSERT_TRUE(runUntilState([&] { return settled() && rows() == kPlaylists.size() + 1; })) << describe();
    std::string made;
    for (const auto& playlist : screen_->data()->allPlaylists())
        if (!kPlaylists.count(playlist->name())) made = playlist->name();
    ASSERT_FALSE(made.empty());
    const auto& table = screen_->playlistsViewController()->playlistsTable();
    EXPECT_TRUE(runUntil([&] { return gtk_widget_has_focus(rowsWidget()) && table->selectedRow() == rowOf(made); }))
        << "the keyboard is on " << focusNow();
    EXPECT_TRUE(runUntilState([&] {
        for (const auto& event : told.told())
            if (event.type == "object:state-changed:focused" && event.role == "list item" && event.detail == 1 &&
                event.name.rfind(made + ", ", 0) == 0)
                return true;
        return false;
    })) << made
        << " was not told: " << told.describe();
}

// At the desktop's text sizes 1, 1.5 and 2, every label of each screen and
// pop-over the main screen shows fits in a window of the screen's own size
// (grown as the text needs, within the monitor), and the labels grow with
// the text. Each is reached as a person or the watch reaches it: the list
// under the first-run hint (closed by Escape), the gear's menu opened by the
// keys, syncs started by space on a row (the web service holding a booking
// of storage where a phase is to stay): the status line with a playlist
// waiting for its storage and removing a playlist (with a remaining time,
// which no real sync here shows long enough, as given), the storage bar's
// pop-over under the pointer, the "Transfer Complete"
// notice at a sync's end, the error panel of a full watch, of a transfer
// the watch's going interrupted and of a watch gone; a user-made playlist's
// details opened by Return and the reason its failed track gives under the
// pointer; with no playlist found the placeholder and the Advanced Settings
// sheet its ADD FOLDER, clicked, brings.
TEST_F(KXMusicViewControllerGtkTest, EveryLabelFitsAtEachTextSize) {
    using namespace shownlabels;
    ASSERT_NO_FATAL_FAILURE(expectScreenAsAsked());
    extraRows_ = 1;
    const auto folders = context_->settings().musicFolders();
    const std::string empty = root_ + "/Empty";
    std::filesystem::create_directories(empty);
    const auto popoverTop = [](const KXMusicPopover& popover) {
        return GTK_WIDGET(
            static_cast<platform::ui::gtk::GtkPopoverWindow&>(popover.window()->platformWindow()).nativeWindow());
    };
    auto& errors = context_->errorsController();
    useTextScale(1);
    std::map<double, LabelsByScreen> seen;  // by text size
    for (const double scale : {1.0, 1.5, 2.0}) {
        SCOPED_TRACE("text size " + std::to_string(scale));
        useTextScale(scale);
        context_->settings().setMusicFolders(folders);
        context_->settings().setIsPlaylistsHintShown(false);              // the first-run hint shows over the list
        const std::string made = madePlaylist("Made Here", {"a"}, true);  // its second track failed, with a reason
        ASSERT_NO_FATAL_FAILURE(showScreen());
        auto& screens = seen[scale];
        const auto look = [&](const std::string& screen, GtkWidget* top, const std::vector<GtkWidget*>& covers = {}) {
            screens[screen] = settledLabels(top, covers);
            expectEveryLabelFits(screen, top, screens[screen]);
        };
        // The window with TEXT in sight among its labels (the window scrolled to it where it scrolls).
        const auto lookAtText = [&](const std::string& screen, const KXTextField& text,
                                    const std::vector<GtkWidget*>& covers = {}) {
            ASSERT_TRUE(scrollToSight(text, {text.frame().width / 2.0, text.frame().height / 2.0}))
                << screen << ": \"" << text.stringValue() << "\" never came into sight";
            look(screen, topOf(*window_), covers);
            const auto& labels = screens[screen];
            EXPECT_TRUE(std::any_of(labels.begin(), labels.end(),
                                    [&](const ShownLabel& label) { return label.text == text.stringValue(); }))
                << screen << ": \"" << text.stringValue() << "\" is not shown";
        };
        const auto lookAtPanel = [&] {
            const auto& title = *screen_->errorPanel().errorPanelTitleLabel();
            lookAtText("error panel, " + title.stringValue(), title, {widgetOf(*screen_->errorPanel().slider())});
        };
        auto& line = screen_->transferStatusLine();
        const auto lineShows = [&](const std::optional<std::string>& middle, const std::string& left) {
            const auto texts = line.shownTexts();
            return texts.middle == middle && texts.left && texts.left->rfind(left, 0) == 0;
        };
        look("list", topOf(*window_));  // the status line with what the watch holds
        // The first-run hint, shown while the check box it points at is in
        // sight: where the window scrolls, once the person has scrolled to it.
        const auto& hint = screen_->playlistsViewController()->playlistsHintPopover();
        ASSERT_TRUE(hint && runUntilState([&] { return hint->isAttached(); })) << "no first-run hint";
        const auto& anchor = *hint->positioningView();
        ASSERT_TRUE(scrollToSight(anchor, {anchor.frame().width / 2.0, anchor.frame().height / 2.0}));
        const bool hintShown = runUntilState([&] { return hint->isVisible(); });
        EXPECT_TRUE(hintShown) << "the first-run hint never showed";
        if (hintShown) look("first-run hint", popoverTop(*hint));
        giveWindowTheKeys();
        keys().press(XK_Escape);
        ASSERT_TRUE(runUntilState([&] { return !hint->isAttached(); })) << "Escape did not close the hint";
        // The gear's menu, opened by the keys (which bring the gear into
        // sight where the window scrolls), closed by Escape.
        ASSERT_TRUE(tabTo(widgetOf(screen_->settingsButton()))) << "Tab never reaches the gear";
        keys().press(XK_space);
        ASSERT_TRUE(runUntilState([&] {
            return screen_->settingsMenuPopover() && screen_->settingsMenuPopover()->isVisible();
        })) << "space on the gear opened no menu";
        look("settings menu", popoverTop(*screen_->settingsMenuPopover()));
        keys().press(XK_Escape);
        ASSERT_TRUE(runUntilState([&] { return !screen_->settingsMenuPopover(); })) << "Escape left the menu open";

        // A full watch: the web service refuses the booking for the tick of "Late".
        ASSERT_TRUE(runUntilState([&] { return settled(); })) << describe();
        musiclivetest::refuseNextBooking(*peers_->site);
        ASSERT_NO_FATAL_FAILURE(pressOnRow("Late", XK_space));
        ASSERT_TRUE(runUntilState([&] {
            return errors.currentError() == KXMusicErrorStorageFull && screen_->errorPanel().isPanelShown() &&
                   !context_->playlistsSyncManager().isSyncing();
        })) << describe();
        lookAtPanel();

        // "First" ticked, its upload waiting for its storage: the playlist's
        // place and name on the line, and its part of the bar under the pointer.
        ASSERT_NO_FATAL_FAILURE(holdingTheBooking([&] { pressOnRow("First", XK_space); }));
        ASSERT_TRUE(runUntilState([&] {
            return lineShows("Playlist 1/1", "Determining Estimated Sync Time") &&
                   !screen_->errorPanel().isPanelShown() && !screen_->storageBar().segments().empty();
        })) << describe();
        lookAtText("status line, a playlist waiting for its storage", *line.transferStatusLabelLeft());
        auto& bar = screen_->storageBar();
        const KXMusicStorageBarSegment* part = nullptr;  // the widest the pointer can rest on
        for (const auto& segment : bar.segments())
            if (segment.isHighlightable() && (!part || segment.totalWidth() > part->totalWidth())) part = &segment;
        ASSERT_TRUE(part) << "nothing on the bar to point at";
        const platform::ui::Point onPart{part->position.x + part->totalWidth() / 2, bar.frame().height / 2.0};
        ASSERT_TRUE(scrollToSight(bar, onPart)) << "the bar never came into sight";
        const auto barAt = pixelOf(bar, onPart);
        ASSERT_TRUE(barAt);
        mouse_->moveTo(int(barAt->x), int(barAt->y));
        ASSERT_TRUE(runUntilState([&] { return bar.popover() && bar.popover()->isVisible(); }))
            << "no pop-over under the pointer over the bar at " << barAt->x << "," << barAt->y << " (" << onPart.x
            << "," << onPart.y << " of the bar " << bar.frame().width << "x" << bar.frame().height << "): highlighted "
            << (bar.highlightedSegment() != nullptr) << ", attached " << (bar.popover() && bar.popover()->isAttached())
            << ", widget " << [&] {
                   GtkWidget* w = widgetOf(bar);
                   int x = 0, y = 0;
                   gdk_window_get_origin(gtk_widget_get_window(w), &x, &y);
                   GtkAllocation a{};
                   gtk_widget_get_allocation(w, &a);
                   return std::to_string(x + a.x) + "," + std::to_string(y + a.y) + " " + std::to_string(a.width) +
                          "x" + std::to_string(a.height) + " " + G_OBJECT_TYPE_NAME(w);
               }();
        look("storage bar pop-over", popoverTop(*bar.popover()));
        mouse_->moveTo(10, 10);  // off the window
        ASSERT_TRUE(runUntilState([&] { return !bar.popover() || !bar.popover()->isAttached(); }))
            << "the bar's pop-over stayed";
        // The transfer done: the completion notice.
        releaseBooking();
        ASSERT_TRUE(runUntilState([&] { return screen_->completionNotice().isShown() && settled(); })) << describe();
        lookAtText("transfer complete", *screen_->completionNotice().notificationLabel());

        // "First" unticked, its removal waiting for the watch's storage to be told.
        ASSERT_NO_FATAL_FAILURE(holdingTheBooking([&] { pressOnRow("First", XK_space); }));
        ASSERT_TRUE(runUntilState([&] { return lineShows(std::nullopt, "Removing Playlist First"); })) << describe();
        lookAtText("status line, removing", *line.transferStatusLabelLeft());
        releaseBooking();
        ASSERT_TRUE(runUntilState([&] { return settled() && rowState("First") == KXPlaylistSyncStateNotSelected; }))
            << describe();

        // "Keep" ticked, and the watch goes while its upload waits for its
        // storage: the transfer is interrupted; the watch back, it completes.
        // The panel of ERROR with its overlay; then the watch is back, and
        // the panel goes once BACK holds as well.
        const auto panelUntilTheWatchIsBack = [&](KXMusicError error, const std::function<bool()>& back) {
            ASSERT_TRUE(runUntilState([&] { return errors.currentError() == error && connectionPanelShown(); }))
                << describe();
            lookAtPanel();
            ASSERT_NO_FATAL_FAILURE(reviveWatch());
            ASSERT_TRUE(runUntilState([&] {
                return errors.currentError() == KXMusicErrorNone && !screen_->errorPanel().isPanelShown() &&
                       settled() && back();
            })) << describe();
        };
        ASSERT_NO_FATAL_FAILURE(holdingTheBooking([&] { pressOnRow("Keep", XK_space); }));
        stopWatch();
        releaseBooking();
        ASSERT_NO_FATAL_FAILURE(panelUntilTheWatchIsBack(
            KXMusicErrorTransferInterrupted, [&] { return rowState("Keep") == KXPlaylistSyncStateSynced; }));
        // The watch gone outside a sync, found by a refresh.
        stopWatch();
        context_->refreshManager().refreshWithType(KXMusicRefreshTypeFull);
        ASSERT_NO_FATAL_FAILURE(panelUntilTheWatchIsBack(KXMusicErrorDeviceDisconnected, [] { return true; }));
        ASSERT_NO_FATAL_FAILURE(pressOnRow("Keep", XK_space));
        ASSERT_TRUE(runUntilState([&] { return settled() && rowState("Keep") == KXPlaylistSyncStateNotSelected; }))
            << describe();
        // A remaining time: the engine estimates one only from the bytes an
        // upload of the same run has sent, the web service can hold a run
        // only at a booking of storage (before the upload's first byte), and
        // the fixture's tones are sent in a moment; no real sync shows one
        // steadily, nor one of hours. The line is given those texts (nothing
        // syncs now) and shown again as the watch left it.
        {
            KXMusicTransferStatusInputs sending;
            sending.deviceName = "Korvex 2";
            sending.isSyncing = true;
            sending.operation = KXMusicTransferStatusInputs::Operation{true, 1, "Made Here"};
            sending.uploadProgress = {12, 10};
            const auto idle = line.shownTexts();
            for (const double remaining : {30.0, 2 * 3600.0 + 59 * 60}) {
                sending.remainingTime = remaining;
                line.updateTransferStatus(KXMusicTransferStatusLine::textsForInputs(sending));
                lookAtText("status line, sending, " + std::to_string(int(remaining)) + " s left",
                           *line.transferStatusLabelLeft());
            }
            line.updateTransferStatus(idle);
        }

        // A user-made playlist's details, opened by Return on its row, and
        // the reason its failed track gives under the pointer.
        ASSERT_NO_FATAL_FAILURE(pressOnRow("Made Here", XK_Return));
        ASSERT_TRUE(runUntilState([&] { return shownDetails() == "Made Here" && rowsOfDetails() == 2; }));
        look("details", topOf(*window_));
        auto& details = *screen_->tracksViewController();
        const auto failed = details.rowViewForRow(1);
        ASSERT_TRUE(failed);
        const auto& status = *failed->statusButton();
        const platform::ui::Point onStatus{status.frame().width / 2.0, status.frame().height / 2.0};
        ASSERT_TRUE(scrollToSight(status, onStatus)) << "the failed track's status never came into sight";
        const auto statusAt = pixelOf(status, onStatus);
        ASSERT_TRUE(statusAt);
        mouse_->moveTo(int(statusAt->x), int(statusAt->y));
        ASSERT_TRUE(runUntilState([&] { return details.popover() && details.popover()->isVisible(); }))
            << "no reason for the failed track under the pointer";
        look("failed track's reason", popoverTop(*details.popover()));
        mouse_->moveTo(10, 10);
        closeWindow();
        screen_.reset();
        // No playlist found: the placeholder, and the sheet its ADD FOLDER brings.
        context_->settings().setMusicFolders({empty});
        auto& manager = context_->localPlaylistsManager().internalPlaylistsManager();
        manager.deletePlaylist(made);
        ASSERT_TRUE(runUntilState([&] { return manager.playlists().empty() && !manager.isLoading(); }));
        ASSERT_NO_FATAL_FAILURE(showScreen(false));
        const auto& list = *screen_->playlistsViewController();
        ASSERT_TRUE(runUntilState([&] { return list.isPlaceholderShown() && settled(); })) << describe();
        look("placeholder", topOf(*window_));
        const auto& addFolder = *list.placeholderButton();
        ASSERT_TRUE(scrollToSight(addFolder, {addFolder.frame().width / 2.0, addFolder.frame().height / 2.0}));
        ASSERT_NO_FATAL_FAILURE(clickReaching(addFolder));
        std::shared_ptr<KXMusicSettingsWindowController> sheet;
        ASSERT_TRUE(runUntilState([&] {
            sheet = KXMusicSettingsWindowController::settingsWindowControllerInWindow(window_.get());
            return sheet && sheet->window()->isVisible();
        })) << "no Advanced Settings sheet";
        look("advanced settings", topOf(*sheet->window()));
        sheet->close();
        closeWindow();
        screen_.reset();
    }
    useTextScale(1);
    context_->settings().setMusicFolders(folders);
    expectLabelsGrow(seen[1.0], seen[1.5], 20);
}

// ---- The walks: every stop's action keys leave the keyboard somewhere ----

// The list: the header's controls, the list (a row picked), "NEW PLAYLIST".
TEST_F(KXMusicViewControllerGtkTest, TheKeyboardWalkOverTheList) {
    context_->settings().setIsPlaylistsHintShown(true);
    walkWithAReader({"list", [&] { return walkStart([] { return true; }); }, [&] { return settled(); }});
}

// A user-made playlist's details (with two tracks), an M3U playlist's, and
// those of an M3U playlist on the watch.
TEST_F(KXMusicViewControllerGtkTest, TheKeyboardWalkOverTheDetails) {
    context_->settings().setIsPlaylistsHintShown(true);
    walkPlaylists_["Made Here"] = {"a", "b"};  // made by the walk's first start
    expectedWalkRows_ = kPlaylists.size() + 1;
    // Made here, an M3U playlist, and the M3U playlist on the watch (its check box unticks it).
    for (const std::string name : {"Made Here", "First", "Late"}) {
        SCOPED_TRACE(name);
        onWatch_ = name == "Late" ? std::set<std::string>{name} : std::set<std::string>{};
        walkWithAReader({"details of " + name + (onWatch_.empty() ? "" : ", on the watch"),
                         [&, name] {
                             return walkStart([&] {
                                 const auto item = screen_->data()->itemForPlaylistWithId(idOf(name));
                                 screen_->showDetailsForPlaylistItem(item);
                                 return shownDetails() == name;
                             });
                         },
                         [&] { return settled(); }});
    }
}

// No playlist found: the placeholder with "ADD FOLDER".
TEST_F(KXMusicViewControllerGtkTest, TheKeyboardWalkOverThePlaceholder) {
    context_->settings().setIsPlaylistsHintShown(true);
    const std::string empty = root_ + "/Empty";
    std::filesystem::create_directories(empty);
    context_->settings().setMusicFolders({empty});
    expectedWalkRows_ = 0;
    walkWithAReader({"placeholder",
                     [&] {
                         return walkStart([&] {
                             return runUntilState(
                                 [&] { return screen_->playlistsViewController()->isPlaceholderShown(); });
                         });
                     },
                     [&] { return settled(); }});
}

// What a screen reader is told as the keys walk each list's rows and change
// their state: the fixture's helpers for it.
class KXMusicViewControllerRowsReaderGtkTest : public KXMusicViewControllerGtkTest {
protected:
    using AccessibleObject = accessibletest::AccessibleObject;

    // A list as a screen reader reads it: its items in use (rows put
    // aside for reuse are hidden) and everything inside them.
    struct ReadList {
        std::vector<AccessibleObject> items, inside;
    };
    // The list named NAME in TREE; none when TREE holds no such list.
    static std::optional<ReadList> readList(const std::vector<AccessibleObject>& tree, const std::string& name) {
        for (size_t at = 0; at < tree.size(); ++at) {
            if (tree[at].role != "list" || tree[at].name != name) continue;
            ReadList list;
            bool shown = false;
            for (size_t i = at + 1; i < tree.size() && tree[i].depth > tree[at].depth; ++i) {
                if (tree[i].depth == tree[at].depth + 1) shown = tree[i].has("visible");
                if (shown) (tree[i].depth == tree[at].depth + 1 ? list.items : list.inside).push_back(tree[i]);
            }
            return list;
        }
        return std::nullopt;
    }
    static std::string joined(const std::vector<std::string>& parts) {
        std::string text;
        for (const auto& part : parts)
            if (!part.empty()) text += (text.empty() ? "" : ", ") + part;
        return text;
    }
    // What the row ROW of the playlists list says: its texts.
    std::string spokenPlaylist(size_t row) const {
        const auto cell = screen_->playlistsViewController()->cellViewForRow(row);
        if (!cell) return "";
        return joined({cell->playlistNameLabel()->stringValue(), cell->playlistInfoLabel()->stringValue(),
                       cell->playlistStatusLabel()->stringValue()});
    }
    // What the row ROW of the details' tracks says: its texts, then its status.
    std::string spokenTrack(size_t row) const {
        const auto view = screen_->tracksViewController()->rowViewForRow(row);
        if (!view) return "";
        const auto& status = *view->statusButton();
        return joined({view->songLabel()->stringValue(), view->artistLabel()->stringValue(),
                       view->albumLabel()->stringValue(), view->durationLabel()->stringValue(),
                       status.isHidden() ? "" : status.accessibility().name});
    }
    // Until a read of the tree holds DONE (TREE: the last read).
    bool hears(std::vector<AccessibleObject>& tree, const std::function<bool()>& done) {
        return runUntilState([&] {
            auto read = accessibletest::readAccessibleTree();
            if (read) tree = std::move(*read);
            return read && done();
        });
    }
    // Whether an event of TYPE about a list item named NAME (or, with PREFIX, whose
    // name begins so) with DETAIL was told after the first FROM events.
    static bool toldSince(const accessibletest::AccessibleEvents& told, size_t from, const std::string& type,
                          const std::string& name, int detail, bool prefix = false) {
        const auto events = told.told();
        for (size_t i = from; i < events.size(); ++i)
            if (events[i].type == type && events[i].role == "list item" && events[i].detail == detail &&
                (prefix ? events[i].name.rfind(name, 0) == 0 : events[i].name == name))
                return true;
        return false;
    }
    // Tab until LIST's rows have the keyboard's focus (a bounded number of presses).
    bool tabToList(gtktest::XTestKeyboard& keys, const platform::ui::ListView& list) {
        GtkWidget* rows = static_cast<const platform::ui::gtk::GtkListView&>(list).nativeLayout();
        mouse_->moveTo(int(origin_.x) + 600, int(origin_.y) + 30);  // over the header: no row is under the mouse
        return keys.tabUntilFocused(rows, 40, [](const auto& done) { return runUntil(done, 300ms); });
    }
    // Up or Down until the keys are on ROW of LIST (a bounded number of presses).
    bool keysTo(gtktest::XTestKeyboard& keys, const platform::ui::ListView& list, size_t row) {
        for (size_t i = 0; i <= list.numberOfRows() && list.selectedRow() != row; ++i) {
            const auto before = list.selectedRow();
            keys.press(before && *before > row ? XK_Up : XK_Down);
            runUntilState([&] { return list.selectedRow() != before; });
        }
        return list.selectedRow() == row;
    }
    // The keys on the track that failed, of the first two of the details shown (Tab brings them to the tracks).
    void keysToTheFailedTrack(gtktest::XTestKeyboard& keys) {
        const auto& details = *screen_->tracksViewController()->tracksTable();
        ASSERT_TRUE(tabToList(keys, details));
        size_t failed = 0;
        while (failed < 2 && spokenTrack(failed).find("Track failed to transfer") == std::string::npos) ++failed;
        ASSERT_LT(failed, 2u) << "no track says it failed";
        ASSERT_TRUE(keysTo(keys, details, failed));
    }
    // The keys walk LIST (read as LISTNAME) down to its last row and up to its
    // first: at each row the keys reach, that row's item is the one selected
    // and focused, named SPOKEN(row), and its focus is told; every item is
    // selectable and nothing inside one is a focus stop of its own.
    void walkList(accessibletest::AccessibleEvents& told, gtktest::XTestKeyboard& keys,
                  const platform::ui::ListView& list, const std::string& listName,
                  const std::function<std::string(size_t)>& spoken) {
        ASSERT_TRUE(tabToList(keys, list)) << "Tab never reaches " << listName;
        const size_t count = list.numberOfRows();
        ASSERT_GT(count, 0u) << listName;
        std::vector<size_t> steps;
        for (size_t row = list.selectedRow() ? *list.selectedRow() + 1 : 0; row < count; ++row) steps.push_back(row);
        for (size_t row = count - 1; row-- > 0;) steps.push_back(row);
        size_t at = list.selectedRow().value_or(0);
        std::vector<AccessibleObject> tree;
        for (const size_t row : steps) {
            const size_t from = told.told().size();
            keys.press(row > at || !list.selectedRow() ? XK_Down : XK_Up);
            at = row;
            ASSERT_TRUE(runUntilState([&] { return list.selectedRow() == row; }))
                << listName << ": the keys did not reach row " << row;
            std::string name;
            EXPECT_TRUE(hears(tree,
                              [&] {
                                  name = spoken(row);
                                  const auto read = readList(tree, listName);
                                  if (!read || read->items.size() < count) return false;
                                  std::vector<std::string> on;
                                  for (const auto& item : read->items)
                                      if (item.has("selected") || item.has("focused"))
                                          on.push_back(item.name +
                                                       (item.has("selected") && item.has("focused") ? "" : " (half)"));
                                  return on == std::vector<std::string>{name};
                              }))
                << listName << " row " << row << ": not the one item selected and focused as \"" << name << "\"\n"
                << accessibletest::describe(tree);
            EXPECT_TRUE(runUntilState([&] { return toldSince(told, from, "object:state-changed:focused", name, 1); }))
                << listName << " row " << row << ": \"" << name << "\" was not told\n"
                << told.describe();
        }
        const auto read = readList(tree, listName);
        ASSERT_TRUE(read);
        for (const auto& item : read->items) EXPECT_TRUE(item.has("selectable")) << listName << ": " << item.name;
        for (const auto& object : read->inside)
            EXPECT_FALSE(object.has("focusable"))
                << listName << ": " << object.role << " \"" << object.name << "\" is a focus stop Tab never reaches";
    }
    // Opens the details of NAME by a click on its row, once they show TRACKS tracks.
    void openDetails(const std::string& name, size_t tracks) {
        ASSERT_NO_FATAL_FAILURE(clickRowName(name));
        ASSERT_TRUE(runUntilState([&] {
            return shownDetails() == name && screen_->tracksViewController()->tracksTable()->numberOfRows() == tracks;
        })) << name;
    }
    void goBack() {
        ASSERT_NO_FATAL_FAILURE(clickMiddle(screen_->pageBackButton()));
        ASSERT_TRUE(runUntilState([&] { return !screen_->isPlaylistDetailsViewVisible(); }));
    }
    // One reload of a list: before it the keys select SELECT's row (with ""
    // they only go to the list; Tab takes them back to it), then CHANGE is made;
    // once the list shows the rows NOW (by what rowsOf answers), EXPECT's row
    // is to be the selected one (none with ""), and the keyboard on the list,
    // or on the control named KEYSON when one is named.
    struct Reload {
        std::string what, select;
        std::function<void()> change;
        std::vector<std::string> now;
        std::string expect, keysOn = "";
    };
    // The property of a reload of LIST (read as LISTNAME, its rows' items
    // named SPOKEN(row), the rows' items by ROWSOF): the selection is on
    // RELOAD.expect's row; the keyboard is on a control that shows, on the
    // list with that row's item alone selected and focused, or on the
    // control RELOAD.keysOn (a screen reader told of it); and a reader reads
    // the list's items in the order the rows show them.
    void expectSelectionFollows(accessibletest::AccessibleEvents& told, gtktest::XTestKeyboard& keys,
                                const platform::ui::ListView& list, const std::function<std::string()>& listName,
                                const std::function<std::vector<std::string>()>& rowsOf,
                                const std::function<std::string(size_t)>& spoken, const Reload& reload) {
        SCOPED_TRACE(reload.what);
        const auto rowOfItem = [&](const std::string& item) -> std::optional<size_t> {
            const auto all = rowsOf();
            const auto it = std::find(all.begin(), all.end(), item);
            return it == all.end() ? std::nullopt : std::optional<size_t>(it - all.begin());
        };
        GtkWidget* rows = static_cast<const platform::ui::gtk::GtkListView&>(list).nativeLayout();
        ASSERT_TRUE(gtk_widget_has_focus(rows) || tabToList(keys, list)) << "Tab never reaches the list";
        if (!reload.select.empty()) {
            const auto from = rowOfItem(reload.select);
            ASSERT_TRUE(from) << reload.select;
            ASSERT_TRUE(keysTo(keys, list, *from)) << "the keys never reached " << reload.select;
        }
        const size_t toldBefore = told.told().size();
        reload.change();
        ASSERT_TRUE(runUntilState([&] {
            return settled() && rowsOf() == reload.now && list.numberOfRows() == reload.now.size();
        })) << describe();
        const auto row = reload.expect.empty() ? std::nullopt : rowOfItem(reload.expect);
        ASSERT_EQ(row.has_value(), !reload.expect.empty()) << reload.expect;
        EXPECT_TRUE(runUntil([&] {
            return list.selectedRow() == row && bool(gtk_widget_has_focus(rows)) == reload.keysOn.empty();
        })) << "not on "
            << (row ? reload.expect + " (row " + std::to_string(*row) + ")" : "no row") << " but on row "
            << (list.selectedRow() ? std::to_string(*list.selectedRow()) : "none") << ", the keyboard on "
            << focusNow();
        // What holds the keyboard, as a reader reads it: the list and its
        // item, or the control named.
        std::vector<std::string> keysOn;
        if (reload.keysOn.empty())
            keysOn = {"list: " + listName(), "list item: " + spoken(*row)};
        else
            keysOn = {"push button: " + reload.keysOn};
        std::vector<AccessibleObject> tree;
        std::vector<std::string> shown, read, on, focused;
        EXPECT_TRUE(hears(tree,
                          [&] {
                              shown.clear(), read.clear(), on.clear(), focused.clear();
                              for (size_t r = 0; r < list.numberOfRows(); ++r) shown.push_back(spoken(r));
                              for (const auto& object : tree)
                                  if (object.has("focused"))
                                      focused.push_back(object.role + ": " + object.name +
                                                        (object.has("showing") ? "" : " (not showing)"));
                              const auto items = readList(tree, listName());
                              if (!items) return false;
                              for (const auto& item : items->items) {
                                  read.push_back(item.name);
                                  if (item.has("selected") || item.has("focused"))
                                      on.push_back(item.name +
                                                   (item.has("selected") && item.has("focused") ? "" : " (half)"));
                              }
                              std::vector<std::string> onRow;
                              if (row) onRow.push_back(spoken(*row) + (reload.keysOn.empty() ? "" : " (half)"));
                              return read == shown && on == onRow && focused == keysOn;
                          }))
            << "the screen shows " << testing::PrintToString(shown) << ", a reader reads "
            << testing::PrintToString(read) << " with " << testing::PrintToString(on)
            << " selected and focused, the keyboard on " << testing::PrintToString(focused) << "\n"
            << accessibletest::describe(tree);
        // The keyboard the reload took from the list: a reader is told where it went.
        if (reload.keysOn.empty()) return;
        const auto toldOf = [&] {
            const auto events = told.told();
            for (size_t i = toldBefore; i < events.size(); ++i)
                if (events[i].type == "object:state-changed:focused" && events[i].role == "push button" &&
                    events[i].name == reload.keysOn && events[i].detail == 1)
                    return true;
            return false;
        };
        EXPECT_TRUE(runUntilState(toldOf)) << reload.keysOn << " was not told\n" << told.describe();
    }
};

// Every list is walked by the keys, row by row, and a screen reader is told
// each row they reach: the playlists, the tracks of an M3U playlist, of a
// user-made one, of one waiting for its transfer and of one on the watch
// (lists that cannot be edited too). Each track's item says its status
// ("Track on the watch", "Track failed to transfer", "Track waiting to
// transfer"), and no status button is a focus stop Tab never reaches.
TEST_F(KXMusicViewControllerRowsReaderGtkTest, AScreenReaderHearsTheListsRowByRowWithEachStatus) {
    context_->settings().setIsPlaylistsHintShown(true);
    madePlaylist("Made Here", {"a"}, true);
    extraRows_ = 1;
    ASSERT_NO_FATAL_FAILURE(showScreen());
    accessibletest::AccessibleEvents told;
    ASSERT_TRUE(told.start()) << "no reader listens";
    gtktest::XTestKeyboard keys;
    std::set<std::string> statuses;  // every status a walked track said
    const auto tracks = [&](size_t row) {
        const auto view = screen_->tracksViewController()->rowViewForRow(row);
        if (view && !view->statusButton()->isHidden()) statuses.insert(view->statusButton()->accessibility().name);
        return spokenTrack(row);
    };
    const auto details = [&]() -> const platform::ui::ListView& {
        return *screen_->tracksViewController()->tracksTable();
    };

    ASSERT_NO_FATAL_FAILURE(walkList(told, keys, *screen_->playlistsViewController()->playlistsTable(), "Playlists",
                                     [&](size_t row) { return spokenPlaylist(row); }));
    for (const auto& [name, count] : {std::pair<std::string, size_t>{"Keep", 1}, {"Made Here", 2}}) {
        ASSERT_NO_FATAL_FAILURE(openDetails(name, count));
        ASSERT_NO_FATAL_FAILURE(walkList(told, keys, details(), name, tracks));
        ASSERT_NO_FATAL_FAILURE(goBack());
    }
    // "First", ticked, waits for its transfer; then it is on the watch.
    holdNextBooking();
    ASSERT_NO_FATAL_FAILURE(clickCheckBox("First"));
    ASSERT_TRUE(runUntilState([&] {
        return rowState("First") == KXPlaylistSyncStateWaitingForUpload ||
               rowState("First") == KXPlaylistSyncStateUploading;
    }));
    ASSERT_NO_FATAL_FAILURE(openDetails("First", 2));
    ASSERT_NO_FATAL_FAILURE(walkList(told, keys, details(), "First", tracks));
    ASSERT_NO_FATAL_FAILURE(goBack());
    releaseBooking();
    ASSERT_TRUE(runUntilState([&] { return settled() && rowState("First") == KXPlaylistSyncStateSynced; }))
        << describe();
    ASSERT_NO_FATAL_FAILURE(openDetails("First", 2));
    ASSERT_FALSE(screen_->tracksViewController()->canEditPlaylist());
    ASSERT_NO_FATAL_FAILURE(walkList(told, keys, details(), "First", tracks));
    EXPECT_EQ(statuses,
              (std::set<std::string>{"Track on the watch", "Track failed to transfer", "Track waiting to transfer"}));
}

// A tick by space on each row of the playlists list is told on the row's
// item, which says whether it is ticked; a track moved by Alt+Down and
// Alt+Up is told selected and focused at its new place, and no other track
// is told so.
TEST_F(KXMusicViewControllerRowsReaderGtkTest, ATickAndAMoveByTheKeysAreAnnouncedOnTheirRow) {
    context_->settings().setIsPlaylistsHintShown(true);
    madePlaylist("Made Here", {"a", "b", "c"}, false);
    extraRows_ = 1;
    ASSERT_NO_FATAL_FAILURE(showScreen());
    accessibletest::AccessibleEvents told;
    ASSERT_TRUE(told.start()) << "no reader listens";
    gtktest::XTestKeyboard keys;
    std::vector<AccessibleObject> tree;

    // The moves: the first track down to the last row and back up.
    ASSERT_NO_FATAL_FAILURE(openDetails("Made Here", 3));
    const auto& details = *screen_->tracksViewController()->tracksTable();
    ASSERT_TRUE(tabToList(keys, details));
    ASSERT_TRUE(keysTo(keys, details, 0));
    // What the keys did so far is told before the moves are (the reader hears it a little later).
    ASSERT_TRUE(runUntilState([&] { return toldSince(told, 0, "object:state-changed:focused", spokenTrack(0), 1); }))
        << told.describe();
    const std::string moved = screen_->tracksViewController()->tracks()[0]->title();
    for (const auto& [key, to] : {std::pair<KeySym, size_t>{XK_Down, 1}, {XK_Down, 2}, {XK_Up, 1}, {XK_Up, 0}}) {
        const size_t from = told.told().size();
        keys.press(key, {XK_Alt_L});
        ASSERT_TRUE(runUntilState([&] {
            const auto& all = screen_->tracksViewController()->tracks();
            return details.selectedRow() == to && all.size() == 3 && all[to]->title() == moved;
        })) << moved
            << " never reached row " << to;
        std::string name;
        EXPECT_TRUE(hears(tree,
                          [&] {
                              name = spokenTrack(to);
                              const auto read = readList(tree, "Made Here");
                              if (!read) return false;
                              for (const auto& item : read->items)
                                  if (item.has("selected") != (item.name == name) ||
                                      item.has("focused") != (item.name == name))
                                      return false;
                              return true;
                          }))
            << "row " << to << ": " << name << " is not the one item selected and focused\n"
            << accessibletest::describe(tree);
        EXPECT_TRUE(runUntilState([&] { return toldSince(told, from, "object:state-changed:focused", name, 1); }))
            << name << " was not told at row " << to << "\n"
            << told.describe();
        const auto events = told.told();
        for (size_t i = from; i < events.size(); ++i) {
            const bool on =
                events[i].type == "object:state-changed:focused" || events[i].type == "object:state-changed:selected";
            if (on && events[i].detail == 1) {
                EXPECT_EQ(events[i].name, name)
                    << "another item told at row " << to << ": " << events[i].role << " " << events[i].type;
            }
        }
    }
    ASSERT_NO_FATAL_FAILURE(goBack());

    // The ticks: space on each row ticks it, space again unticks it; each
    // heard on the row's item.
    const auto& list = *screen_->playlistsViewController()->playlistsTable();
    ASSERT_TRUE(tabToList(keys, list));
    for (size_t row = 0; row < list.numberOfRows(); ++row) {
        ASSERT_TRUE(keysTo(keys, list, row));
        const std::string name = screen_->data()->allPlaylists()[row]->name();
        const auto item = [&]() -> std::optional<AccessibleObject> {
            const auto read = readList(tree, "Playlists");
            if (read)
                for (const auto& object : read->items)
                    if (object.name.rfind(name + ", ", 0) == 0) return object;
            return std::nullopt;
        };
        for (const bool ticked : {true, false}) {
            const size_t from = told.told().size();
            keys.press(XK_space);
            EXPECT_TRUE(hears(tree,
                              [&] {
                                  return item() && item()->has("focused") && item()->has("checkable") &&
                                         item()->has("checked") == ticked;
                              }))
                << name << " is not heard " << (ticked ? "ticked" : "unticked") << "\n"
                << accessibletest::describe(tree);
            EXPECT_TRUE(runUntilState([&] {
                return toldSince(told, from, "object:state-changed:checked", name + ", ", ticked, true);
            })) << "the "
                << (ticked ? "tick" : "untick") << " of " << name << " was not told on its item\n"
                << told.describe();
            ASSERT_TRUE(runUntilState([&] { return settled(); })) << describe();
        }
    }
}

// The keys that move in a list (Home, End, Page Up, Page Down, letters typed)
// and the keys that act on its row (F2, Delete, the Menu key, Shift+F10).
class KXMusicViewControllerListKeysGtkTest : public KXMusicViewControllerRowsReaderGtkTest {
protected:
    static constexpr size_t kLongTracks = 300, kMorePlaylists = 12;
    static constexpr const char* kLong = "All Songs";

    // Lists too long to show whole: the playlists "Pine 01" to "Pine 12" more,
    // and kLong with 300 songs "Amber 001" ... "Birch 101" ... "Cedar 201" ...
    // (files without tags: their M3U titles name them).
    void SetUp() override {
        KXMusicViewControllerRowsReaderGtkTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        const std::string music = musiclivetest::LivePeers::musicFolderIn(root_);
        std::map<std::string, std::vector<std::string>> more;
        for (size_t i = 1; i <= kMorePlaylists; ++i) more[(i < 10 ? "Pine 0" : "Pine ") + std::to_string(i)] = {"a"};
        peers_->writePlaylists(music, more);
        const std::string plain = root_ + "/songs/plain.mp3";
        std::filesystem::create_directories(root_ + "/songs");
        ASSERT_TRUE(audiotest::makeTone(plain, 1, 44100, 2, "", {}));
        std::string m3u = "#EXTM3U\n";
        for (size_t i = 1; i <= kLongTracks; ++i) {
            const std::string number = std::to_string(1000 + i).substr(1);
            const std::string title = std::string(i <= 100 ? "Amber " : i <= 200 ? "Birch " : "Cedar ") + number;
            const std::string path = root_ + "/songs/" + title + ".mp3";
            std::filesystem::copy_file(plain, path);
            m3u += "#EXTINF:1," + title + "\n" + path + "\n";
        }
        testsupport::writeFile(music + "/" + std::string(kLong) + ".m3u", m3u);
        extraRows_ = kMorePlaylists + 1;
        context_->settings().setIsPlaylistsHintShown(true);
    }
    // The rows of LIST that show whole in its height.
    static size_t pageOf(const platform::ui::ListView& list, double rowHeight) {
        GtkWidget* pane = static_cast<const platform::ui::gtk::GtkListView&>(list).nativeScrolledWindow();
        return std::max<size_t>(1, size_t(gtk_widget_get_allocated_height(pane) / rowHeight));
    }
    // The first row from FROM on (round past the end) whose TEXT begins with PREFIX, letter case aside
    // (type-ahead looks from the row after the selected one).
    static size_t firstWithPrefix(const std::string& prefix, size_t from, size_t count,
                                  const std::function<std::string(size_t)>& text) {
        for (size_t i = 0; i < count; ++i) {
            std::string t = text((from + i) % count);
            std::transform(t.begin(), t.end(), t.begin(), [](unsigned char c) { return std::tolower(c); });
            if (t.rfind(prefix, 0) == 0) return (from + i) % count;
        }
        return count;
    }
    // The keys of the table, each pressed on LIST (read as LISTNAME) in
    // turn: after each the selection is on the row it should reach, and a
    // screen reader finds that row's item, and no other, selected and
    // focused, showing and not defunct, named as the screen shows the row
    // (SPOKEN), and is told of its focus. TITLE(row) is what type-ahead
    // finds the row by; PREFIXES are typed.
    void pressEachKey(accessibletest::AccessibleEvents& told, gtktest::XTestKeyboard& keys,
                      const platform::ui::ListView& list, const std::string& listName, double rowHeight,
                      const std::function<std::string(size_t)>& spoken, const std::function<std::string(size_t)>& title,
                      const std::vector<std::string>& prefixes) {
        ASSERT_TRUE(tabToList(keys, list)) << "Tab never reaches " << listName;
        ASSERT_TRUE(keysTo(keys, list, 1));
        const size_t count = list.numberOfRows();
        ASSERT_LT(pageOf(list, rowHeight) + 1, count) << listName << " shows whole: nothing to scroll";
        // A page: the rows that show whole when the key is pressed.
        const auto page = [&] { return pageOf(list, rowHeight); };
        struct Key {
            std::string name;
            std::function<void()> press;
            std::function<size_t(size_t)> reaches;  // the row it reaches from a row
        };
        const auto keyOf = [&](const char* name, KeySym sym, std::function<size_t(size_t)> reaches) {
            return Key{name, [&keys, sym] { keys.press(sym); }, std::move(reaches)};
        };
        const auto typed = [&](const std::string& prefix) {
            return Key{"\"" + prefix + "\"", [&keys, prefix] { keys.type(prefix); },
                       [=](size_t from) { return firstWithPrefix(prefix, from + 1, count, title); }};
        };
        const Key end = keyOf("End", XK_End, [&](size_t) { return count - 1; });
        const Key home = keyOf("Home", XK_Home, [](size_t) { return size_t(0); });
        const Key pageDown =
            keyOf("Page Down", XK_Page_Down, [&](size_t from) { return std::min(from + page(), count - 1); });
        const Key pageUp = keyOf("Page Up", XK_Page_Up, [&](size_t from) { return from < page() ? 0 : from - page(); });
        const std::vector<Key> table = {
            end, home, pageDown, pageDown, pageUp, end, pageUp, pageDown, typed(prefixes[0]), home, typed(prefixes[1]),
            end, home};
        std::vector<AccessibleObject> tree;
        for (const Key& key : table) {
            const size_t from = *list.selectedRow(), to = key.reaches(from);
            ASSERT_LT(to, count) << listName << ": " << key.name << " finds no row in the table";
            const size_t heard = told.told().size();
            key.press();
            ASSERT_TRUE(runUntilState([&] { return list.selectedRow() == to; }))
                << listName << ": " << key.name << " from row " << from << " did not reach row " << to
                << " (the selection is on " << list.selectedRow().value_or(count) << "; a page is " << page()
                << " rows)";
            std::string name;
            EXPECT_TRUE(hears(tree,
                              [&] {
                                  name = spoken(to);
                                  const auto read = readList(tree, listName);
                                  if (!read) return false;
                                  std::vector<std::string> on;
                                  for (const auto& item : read->items)
                                      if (item.has("selected") || item.has("focused"))
                                          on.push_back(item.name + (item.has("selected") && item.has("focused") &&
                                                                            item.has("showing") && !item.has("defunct")
                                                                        ? ""
                                                                        : " [" + item.states + "]"));
                                  return !name.empty() && on == std::vector<std::string>{name};
                              }))
                << listName << ": after " << key.name << " row " << to << " (\"" << name
                << "\") is not the one item selected, focused and showing\n"
                << accessibletest::describe(tree);
            EXPECT_TRUE(runUntilState([&] { return toldSince(told, heard, "object:state-changed:focused", name, 1); }))
                << listName << ": after " << key.name << " \"" << name << "\" was not told\n"
                << told.describe();
        }
    }
    // Runs the main loop until an alert shows over the window, reads its two
    // texts into SAID and answers it with Escape (Cancel); false when none showed.
    bool answerAlertWithEscape(gtktest::XTestKeyboard& keys, std::pair<std::string, std::string>& said) {
        auto& loop = platform::EventLoop::main();
        bool answered = false;
        // The alert runs its own loop: the person answers from a timer of it.
        const auto person = loop.addTimer(50ms, [&] {
            GtkWidget* dialog = shownAlert();
            if (!dialog) return true;
            gchar *text = nullptr, *secondary = nullptr;
            g_object_get(dialog, "text", &text, "secondary-text", &secondary, nullptr);
            said = {text ? text : "", secondary ? secondary : ""};
            g_free(text);
            g_free(secondary);
            XSetInputFocus(keys.display, GDK_WINDOW_XID(gtk_widget_get_window(dialog)), RevertToParent, CurrentTime);
            keys.settle();
            keys.press(XK_Escape);
            answered = true;
            return false;
        });
        const bool ended = runUntilState([&] { return answered && !shownAlert(); });
        loop.remove(person);
        return ended;
    }
};

// Home, End, Page Up, Page Down and letters typed move the selection in the
// playlists list and in a list of 300 tracks, and a screen reader hears the
// row they reach, in sight.
TEST_F(KXMusicViewControllerListKeysGtkTest, TheKeysThatMovePickARowAScreenReaderHears) {
    ASSERT_NO_FATAL_FAILURE(showScreen());
    accessibletest::AccessibleEvents told;
    ASSERT_TRUE(told.start()) << "no reader listens";
    gtktest::XTestKeyboard keys;
    const auto& playlists = screen_->data()->allPlaylists();
    ASSERT_NO_FATAL_FAILURE(pressEachKey(
        told, keys, *screen_->playlistsViewController()->playlistsTable(), "Playlists", KXPlaylistCellView::kHeight,
        [&](size_t row) { return spokenPlaylist(row); }, [&](size_t row) { return playlists[row]->name(); },
        {"pi", "ke"}));
    ASSERT_NO_FATAL_FAILURE(openDetails(kLong, kLongTracks));
    const auto& tracks = screen_->tracksViewController()->tracks();
    ASSERT_NO_FATAL_FAILURE(pressEachKey(
        told, keys, *screen_->tracksViewController()->tracksTable(), kLong, KXTrackRowView::kHeight,
        [&](size_t row) { return spokenTrack(row); }, [&](size_t row) { return tracks[row]->title(); }, {"ce", "bi"}));
}

// F2 on a playlist made here renames it (its details, the name being typed);
// on a list of another program nothing. Delete on a row asks what the delete
// button asks, and Cancel keeps the playlist; on a list that cannot be
// deleted nothing asks. The Menu key and Shift+F10 on a track show its
// status, as a click on its icon does.
TEST_F(KXMusicViewControllerListKeysGtkTest, F2DeleteAndTheMenuKeyActOnTheRow) {
    const std::string id = madePlaylist("Made Here", {"a"}, true);
    extraRows_ += 1;
    ASSERT_NO_FATAL_FAILURE(showScreen());
    gtktest::XTestKeyboard keys;
    auto& made = context_->localPlaylistsManager().internalPlaylistsManager();
    const auto& list = *screen_->playlistsViewController()->playlistsTable();
    const auto tracksOfMade = [&] { return made.playlists().getPlaylistWithId(id)->getContent().getTracks().size(); };

    // What the delete button asks, answered Cancel.
    ASSERT_NO_FATAL_FAILURE(openDetails("Made Here", 2));
    ASSERT_EQ(screen_->headerButton(), KXMusicViewController::HeaderButton::Delete);
    std::pair<std::string, std::string> byButton, byKey;
    ASSERT_NO_FATAL_FAILURE(clickCenter(screen_->settingsButton()));
    ASSERT_TRUE(answerAlertWithEscape(keys, byButton)) << "the delete button asked nothing";
    ASSERT_NO_FATAL_FAILURE(goBack());

    // Delete on the row asks the same; Cancel leaves all as it was.
    ASSERT_TRUE(tabToList(keys, list));
    ASSERT_TRUE(keysTo(keys, list, *rowOf("Made Here")));
    const size_t rowsBefore = rows();
    keys.press(XK_Delete);
    ASSERT_TRUE(answerAlertWithEscape(keys, byKey)) << "Delete on the row asked nothing";
    EXPECT_EQ(byKey, byButton);
    ASSERT_TRUE(runUntilState([&] { return settled(); }));
    EXPECT_EQ(rows(), rowsBefore);
    EXPECT_TRUE(made.playlists().getPlaylistWithId(id)) << "Cancel deleted the playlist";
    EXPECT_EQ(tracksOfMade(), 2u);
    EXPECT_EQ(list.selectedRow(), rowOf("Made Here"));
    // A list of another program cannot be deleted: Delete asks nothing, and the next key moves on.
    ASSERT_TRUE(keysTo(keys, list, *rowOf("Keep")));
    keys.press(XK_Delete);
    keys.press(XK_Home);
    ASSERT_TRUE(runUntilState([&] { return list.selectedRow() == 0u; })) << "a key after Delete on Keep was lost";
    EXPECT_FALSE(shownAlert());
    EXPECT_EQ(rows(), rowsBefore);

    // F2 on Keep renames nothing; on Made Here its details open, its name being renamed.
    ASSERT_TRUE(keysTo(keys, list, *rowOf("Keep")));
    keys.press(XK_F2);
    keys.press(XK_Home);
    ASSERT_TRUE(runUntilState([&] { return list.selectedRow() == 0u; })) << "a key after F2 on Keep was lost";
    EXPECT_EQ(shownDetails(), "");
    ASSERT_TRUE(keysTo(keys, list, *rowOf("Made Here")));
    keys.press(XK_F2);
    const auto& title = *screen_->tracksViewController()->headerTitle();
    ASSERT_TRUE(runUntilState([&] { return shownDetails() == "Made Here" && title.isEditing(); }))
        << "F2 did not start the rename of Made Here; the keyboard is on " << focusNow();
    GtkWidget* field = widgetOf(title);
    EXPECT_TRUE(runUntilState([&] {
        GtkWidget* focus = gtk_window_get_focus(nativeWindow());
        return focus && (focus == field || gtk_widget_is_ancestor(focus, field));
    })) << "the keyboard is on "
        << focusNow();
    keys.press(XK_End);
    keys.type("d");
    keys.press(XK_Return);
    EXPECT_TRUE(runUntilState([&] {
        const auto playlist = made.playlists().getPlaylistWithId(id);
        return !title.isEditing() && playlist && playlist->getDescription().name == "Made Hered";
    })) << "the name typed after F2 was not kept";

    // The Menu key and Shift+F10 on the track that failed: its status.
    ASSERT_NO_FATAL_FAILURE(keysToTheFailedTrack(keys));
    const auto status = [&] {
        const auto& popover = screen_->tracksViewController()->popover();
        return popover && popover->isVisible() ? screen_->tracksViewController()->popoverController()->text() : "";
    };
    for (const auto& [key, modifiers] : {std::pair<KeySym, std::vector<KeySym>>{XK_Menu, {}}, {XK_F10, {XK_Shift_L}}}) {
        if (modifiers.empty())
            keys.press(key);
        else
            keys.press(key, {modifiers.front()});
        EXPECT_TRUE(runUntilState([&] { return !status().empty(); }))
            << XKeysymToString(key) << " showed no status of the failed track";
        keys.press(XK_Escape);
        EXPECT_TRUE(runUntilState([&] { return status().empty(); })) << "Escape left the status up";
    }
}

// Across every kind of reload of each list the selection and the keyboard
// stay on the same item, or go to its nearest neighbour once it is gone, and
// a screen reader reads the items in the order the screen shows them: the
// playlists (one added that sorts before the selected one, one after it, a
// user-made one at the top, the selected one renamed, the selected one
// removed, another removed, the last one removed) and a playlist's tracks (one
// added after the selected one, one moved before it, the selected one
// removed, another removed, the last one removed, one removed by the
// details' Delete). After every reload the keyboard is on a control that
// shows, and when on a list, on its selected row: a user-made playlist's
// tracks left with none (the only one removed by another program, or by the
// details' Delete) hand it to "ADD SONGS", and a reader is told.
TEST_F(KXMusicViewControllerRowsReaderGtkTest, TheSelectionAndTheReadersOrderFollowEveryReload) {
    context_->settings().setIsPlaylistsHintShown(true);
    ASSERT_NO_FATAL_FAILURE(showScreen());
    accessibletest::AccessibleEvents told;
    ASSERT_TRUE(told.start()) << "no reader listens";
    gtktest::XTestKeyboard keys;
    auto& made = context_->localPlaylistsManager().internalPlaylistsManager();
    const std::string music = musiclivetest::LivePeers::musicFolderIn(root_);
    // Another program writes or removes an M3U file, and the person refreshes.
    const auto write = [&](const std::string& name) {
        return [&, name] {
            peers_->writePlaylists(music, {{name, {"a"}}});
            context_->refreshManager().refreshWithType(KXMusicRefreshTypeFull);
        };
    };
    const auto remove = [&](const std::string& name) {
        return [&, name] {
            std::filesystem::remove(music + "/" + name + ".m3u");
            context_->refreshManager().refreshWithType(KXMusicRefreshTypeFull);
        };
    };
    const auto names = [&] {
        std::vector<std::string> all;
        if (screen_->data())
            for (const auto& playlist : screen_->data()->allPlaylists()) all.push_back(playlist->name());
        return all;
    };
    std::string madeNow;
    const std::vector<Reload> playlists = {
        {"one that sorts before", "Keep", write("Aaa New"), {"Aaa New", "First", "Keep", "Late"}, "Keep"},
        {"one that sorts after", "Keep", write("Zed New"), {"Aaa New", "First", "Keep", "Late", "Zed New"}, "Keep"},
        {"a user-made one at the top",
         "Late",
         [&] { madeNow = made.createPlaylist("Made Now")->getId(); },
         {"Made Now", "Aaa New", "First", "Keep", "Late", "Zed New"},
         "Late"},
        {"the selected one renamed",
         "Made Now",
         [&] { made.renamePlaylist(madeNow, "Made Later"); },
         {"Made Later", "Aaa New", "First", "Keep", "Late", "Zed New"},
         "Made Later"},
        {"the selected one removed",
         "Keep",
         remove("Keep"),
         {"Made Later", "Aaa New", "First", "Late", "Zed New"},
         "Late"},
        {"another removed", "Late", remove("Aaa New"), {"Made Later", "First", "Late", "Zed New"}, "Late"},
        {"the last one removed", "Zed New", remove("Zed New"), {"Made Later", "First", "Late"}, "Late"},
    };
    const auto& list = *screen_->playlistsViewController()->playlistsTable();
    ASSERT_TRUE(tabToList(keys, list)) << "Tab never reaches the list";
    for (const auto& reload : playlists)
        ASSERT_NO_FATAL_FAILURE(expectSelectionFollows(
            told, keys, list, [] { return "Playlists"; }, names, [&](size_t row) { return spokenPlaylist(row); },
            reload));

    // The tracks of a user-made playlist, changed by the playlists' manager.
    const std::string id = madePlaylist("Tracks Here", {"a", "b", "c", "d"}, false);
    const std::string folder = root_ + "/Tracks Here/", added = folder + "e.mp3";
    std::filesystem::copy_file(track("d"), added);
    ASSERT_TRUE(runUntilState([&] { return settled() && rowOf("Tracks Here"); })) << describe();
    ASSERT_NO_FATAL_FAILURE(openDetails("Tracks Here", 4));
    const auto paths = [&] {
        std::vector<std::string> all;
        for (const auto& t : screen_->tracksViewController()->tracks()) all.push_back(t->localFilePath());
        return all;
    };
    const auto path = [&](const char* tone) { return folder + tone + ".mp3"; };
    const auto a = path("a"), b = path("b"), c = path("c"), d = path("d");
    const auto drop = [&](const std::string& track) { return [&, track] { made.deleteTrackFromPlaylist(id, track); }; };
    const std::vector<Reload> tracks = {
        {"a track added after", b, [&] { made.addTracksToPlaylist(id, {added}); }, {a, b, c, d, added}, b},
        {"a track moved before", c, [&] { made.moveTrackInPlaylist(id, added, 0); }, {added, a, b, c, d}, c},
        {"the selected track removed", b, drop(b), {added, a, c, d}, c},
        {"another track removed", d, drop(added), {a, c, d}, d},
        {"the last track removed", d, drop(d), {a, c}, c},
        {"one removed by the details' Delete", a, [&] { keys.press(XK_Delete); }, {c}, c},
        {"the only one removed", c, drop(c), {}, "", "ADD SONGS"},
        {"one added to none", "", [&] { made.addTracksToPlaylist(id, {a}); }, {a}, a},
        {"the only one removed by the details' Delete", a, [&] { keys.press(XK_Delete); }, {}, "", "ADD SONGS"},
    };
    const auto& details = *screen_->tracksViewController()->tracksTable();
    ASSERT_TRUE(tabToList(keys, details)) << "Tab never reaches the tracks";
    for (const auto& reload : tracks)
        ASSERT_NO_FATAL_FAILURE(expectSelectionFollows(
            told, keys, details, [&] { return shownDetails(); }, paths, [&](size_t row) { return spokenTrack(row); },
            reload));
}

// A sync of a playlist with a track that cannot be sent ends with an
// announcement that says how many failed, told to a screen reader on the
// accessibility bus, and never with a plain "Transfer Complete".
TEST_F(KXMusicViewControllerRowsReaderGtkTest, ASyncWithFailuresIsAnnouncedWithHowManyFailed) {
    context_->settings().setIsPlaylistsHintShown(true);
    const std::string id = madePlaylist("Made Here", {"a"}, true);
    extraRows_ = 1;
    ASSERT_NO_FATAL_FAILURE(showScreen());
    accessibletest::AccessibleEvents told;
    ASSERT_TRUE(told.start()) << "no reader listens";
    ASSERT_TRUE(runUntilState([&] { return settled(); })) << describe();
    const size_t from = told.told().size();  // what the sync of the tick tells
    ASSERT_NO_FATAL_FAILURE(clickCheckBox("Made Here"));
    ASSERT_TRUE(runUntilState([&] { return context_->playlistsSelection().isPlaylistSelected(id); }))
        << "the click ticked nothing";
    ASSERT_TRUE(runUntilState([&] { return context_->playlistsSyncManager().isSyncing(); })) << describe();
    ASSERT_TRUE(runUntilState([&] { return screen_->completionNotice().isShown() && settled(); })) << describe();
    // The alerts told since the tick.
    const auto toldSince = [&](const std::string& name) {
        const auto events = told.told();
        for (size_t i = from; i < events.size(); ++i)
            if (events[i].type == "object:state-changed:showing" && events[i].role == "alert" &&
                events[i].name == name && events[i].detail == 1)
                return true;
        return false;
    };
    const std::string said = "Transfer Complete, 1 Song Not Transferred";
    EXPECT_TRUE(runUntilState([&] { return toldSince(said); })) << said << " was not told: " << told.describe();
    EXPECT_FALSE(toldSince("Transfer Complete")) << told.describe();
}

// The status line's phases during a sync (the run held at its storage
// booking, then the playlist in transfer) are each told to a screen reader
// once as they show: the playlist's place and name ("Playlist 1/1, First"),
// or what the line's first text says without one; the remaining time, which
// changes as the transfer goes on, is never told.
TEST_F(KXMusicViewControllerGtkTest, EachPhaseOfTheSyncIsAnnouncedOnce) {
    context_->settings().setIsPlaylistsHintShown(true);
    ASSERT_NO_FATAL_FAILURE(showScreen());
    accessibletest::AccessibleEvents told;
    ASSERT_TRUE(told.start()) << "no reader listens";
    holdNextBooking();
    ASSERT_NO_FATAL_FAILURE(clickCheckBox("First"));
    const auto& line = screen_->transferStatusLine();
    // The phase the line shows now, from its texts.
    const auto shownPhase = [&] {
        const auto& middle = *line.transferStatusLabelMiddle();
        if (middle.isHidden()) return line.transferStatusLabelLeft()->stringValue();
        return middle.stringValue() + ", " + line.transferStatusLabelRight()->stringValue();
    };
    // The line's phases told so far, in order (the completion notice's alert aside).
    const auto phases = [&] {
        std::vector<std::string> names;
        for (const auto& event : told.told())
            if (event.type == "object:state-changed:showing" && event.role == "alert" && event.detail == 1 &&
                event.name.rfind("Transfer Complete", 0) != 0)
                names.push_back(event.name);
        return names;
    };
    ASSERT_TRUE(runUntilState([&] { return context_->playlistsSyncManager().isSyncing(); }));
    std::string phase;
    EXPECT_TRUE(runUntilState([&] {
        phase = shownPhase();
        const auto names = phases();
        return !names.empty() && names.back() == phase;
    })) << "the phase \""
        << phase << "\" was not told: " << told.describe();
    releaseBooking();
    ASSERT_TRUE(runUntilState([&] { return screen_->completionNotice().isShown() && settled(); })) << describe();
    ASSERT_TRUE(runUntilState([&] {
        return told.wasTold("object:state-changed:showing", "alert", "Transfer Complete", 1);
    })) << told.describe();
    const auto names = phases();
    EXPECT_NE(std::find(names.begin(), names.end(), "Playlist 1/1, First"), names.end()) << told.describe();
    for (size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(names[i].find("Estimated Transfer Time"), std::string::npos) << "a tick was told: " << names[i];
        if (i > 0) {
            EXPECT_NE(names[i], names[i - 1]) << "told twice in a row: " << names[i];
        }
    }
}

// Every text and mark of the main screen assembled whole stands out from
// what lies behind it, read from the screen in the default and both
// high-contrast themes (4.5:1 for small text, 3:1 for large text and
// marks): the first-run hint; the list under the dark top bar, with the
// storage bar, a playlist being sent selected (its spinner on the
// selection's blue) and the bar's pop-over; the list after the transfer
// with its completion notice; the gear's menu and the Advanced Settings
// sheet; a playlist's details with its failed track selected, and that
// track's status pop-over.
TEST_F(KXMusicViewControllerRowsReaderGtkTest, TheWholeScreenReadsInEveryTheme) {
    madePlaylist("Made Here", {"a"}, true);
    extraRows_ += 1;
    ASSERT_NO_FATAL_FAILURE(showScreen());
    const auto windowOf = [](const std::shared_ptr<KXMusicPopover>& popover) {
        return GTK_WIDGET(
            static_cast<platform::ui::gtk::GtkPopoverWindow&>(popover->window()->platformWindow()).nativeWindow());
    };
    gtktest::XTestKeyboard keys;

    // The first-run hint over the list (read alone: its window lies over the list).
    const auto& hint = screen_->playlistsViewController()->playlistsHintPopover();
    ASSERT_TRUE(hint && runUntilState([&] { return hint->isVisible(); })) << "no first-run hint";
    expectReadableInEveryTheme(windowOf(hint), "main-hint");
    hint->detach();
    ASSERT_TRUE(runUntilState([&] { return !hint->isAttached(); }));

    // A playlist being sent, its row selected by the keys, its spinner turning.
    holdNextBooking();
    ASSERT_NO_FATAL_FAILURE(clickCheckBox("First"));
    ASSERT_TRUE(runUntilState([&] {
        return rowState("First") == KXPlaylistSyncStateUploading && !screen_->storageBar().segments().empty();
    })) << describe();
    const auto& list = *screen_->playlistsViewController()->playlistsTable();
    ASSERT_TRUE(tabToList(keys, list));
    ASSERT_TRUE(keysTo(keys, list, *rowOf("First")));
    ASSERT_TRUE(runUntilState([&] { return cellOf("First")->statusView()->isShowingSmallSpinner(); }));
    expectReadableInEveryTheme(*window_, "main-list-sending");

    // The storage bar's pop-over, under the pointer over the playlist's part.
    const auto bar = screen_->storageBar().frame();
    const auto& part = screen_->storageBar().segments().front();
    mouse_->moveTo(int(origin_.x + bar.x + part.position.x + part.totalWidth() / 2),
                   int(origin_.y + bar.y + bar.height / 2));
    const auto& barPopover = screen_->storageBar().popover();
    ASSERT_TRUE(runUntilState([&] { return barPopover && barPopover->isVisible(); })) << "no pop-over over the bar";
    expectReadableInEveryTheme(windowOf(barPopover), "main-storage-bar-popover");
    mouse_->moveTo(int(origin_.x) + 600, int(origin_.y) + 30);
    ASSERT_TRUE(runUntilState([&] { return !screen_->storageBar().popover(); })) << "the bar's pop-over stayed";

    // The transfer done: the completion notice on the dark bar.
    releaseBooking();
    ASSERT_TRUE(runUntilState([&] { return screen_->completionNotice().isShown() && settled(); }));
    expectReadableInEveryTheme(*window_, "main-list-complete");

    // The gear's menu, and the Advanced Settings sheet it opens.
    ASSERT_NO_FATAL_FAILURE(clickReaching(screen_->settingsButton()));
    ASSERT_TRUE(runUntilState([&] {
        return screen_->settingsMenuPopover() && screen_->settingsMenuPopover()->isVisible();
    })) << "the gear did not open its menu";
    const auto menu = std::static_pointer_cast<KXMusicSettingsPopoverViewController>(
        screen_->settingsMenuPopover()->contentViewController());
    expectReadableInEveryTheme(windowOf(screen_->settingsMenuPopover()), "main-settings-menu");
    ASSERT_NO_FATAL_FAILURE(clickReaching(menu->advancedSettingsButton()));
    std::shared_ptr<KXMusicSettingsWindowController> sheet;
    ASSERT_TRUE(runUntilState([&] {
        sheet = KXMusicSettingsWindowController::settingsWindowControllerInWindow(window_.get());
        return sheet && sheet->window()->isVisible();
    })) << "Advanced Settings opened no sheet";
    expectReadableInEveryTheme(*sheet->window(), "main-advanced-settings");
    KXMusicSettingsWindowController::hideMusicSettingsForWindow(window_.get());
    ASSERT_TRUE(runUntilState([&] { return sheet->window()->isClosed(); }));

    // A playlist's details, its failed track selected, and that track's status.
    ASSERT_NO_FATAL_FAILURE(openDetails("Made Here", 2));
    ASSERT_NO_FATAL_FAILURE(keysToTheFailedTrack(keys));
    expectReadableInEveryTheme(*window_, "main-details");
    keys.press(XK_Menu);
    const auto& status = screen_->tracksViewController()->popover();
    ASSERT_TRUE(runUntilState([&] { return status && status->isVisible(); })) << "no status of the failed track";
    expectReadableInEveryTheme(windowOf(status), "main-track-status");
    keys.press(XK_Escape);
    EXPECT_TRUE(runUntilState([&] { return !status || !status->isVisible(); })) << "Escape left the status up";
}

}  // namespace
