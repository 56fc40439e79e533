// The playlists list and the playlist details screen on real GTK windows
// under Xvfb, one screenshot of each state they draw (kept under
// test-artifacts/shell/): every check box state with the "Let's Get
// Started" hint, the "No Playlists Found" placeholder, names that do not
// fit, a user-made playlist in edit with a track's status pop-over, and a
// playlist of the music library; and real clicks on a selected row and on
// the refresh button beside the hint. A person's click (the X server's) on a
// user-made playlist's name starts its rename, typed on the X server's keys;
// the same keys pick, move and remove its tracks.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <filesystem>

#include "desktop/Music/Sources/UI/Screens/KXPlaylistsViewController.h"
#include "desktop/Music/Sources/UI/Screens/KXTracksViewController.h"
#include "platform/base/EventLoop.h"
#include "tests/desktop/Music/Sources/PlaylistScreensFixture.h"
#include "tests/platform/gtk/GtkTestFixture.h"
#include "tests/platform/gtk/XTestKeyboard.h"
#include "tests/platform/gtk/XTestMouse.h"
#include "platform/gtk/GtkListView.h"
#include "platform/gtk/GtkWindow.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/atspi/AccessibleTree.h"

namespace {

using namespace std::chrono_literals;
using namespace screenstest;

class PlaylistScreensGtkTest : public gtktest::GtkTest, public ScreenRig {
protected:
    using gtktest::GtkTest::runUntil;
    // Shows VIEW in a window of SIZE and waits until it is drawn.
    std::shared_ptr<platform::ui::Window> show(const std::shared_ptr<KXBaseView>& view, int width, int height,
                                               const std::string& title) {
        auto window = backend->createWindow({{60, 60, width, height}, title, true, false});
        window->setContentView(view->platformView());
        window->makeKeyAndOrderFront();
        platform::EventLoop::main().runFor(600ms);
        return window;
    }
    double contrastOnWhite(const KXTextField& label) const {
        const auto frame = label.frame();
        return contrastOfView(*label.platformView(), {double(frame.width), double(frame.height)}, 0xFFFFFF);
    }
    void keep(const std::string& name) {
        platform::EventLoop::main().runFor(300ms);
        if (GdkPixbuf* shot = keepScreenshot(name)) g_object_unref(shot);
    }
    // A user-made playlist NAME holding FILES (made in a folder of their own,
    // not audio), once the manager has taken them; its id.
    std::string userPlaylist(const std::string& name, const std::vector<std::string>& files) {
        auto& manager = *models.internalPlaylistsManager;
        const std::string folder = testsupport::makeTempDir("songs");
        std::vector<std::string> paths;
        for (const auto& file : files) {
            paths.push_back(folder + "/" + file);
            testsupport::writeFile(paths.back(), "not audio");
        }
        const std::string id = manager.createPlaylist(name)->getId();
        if (!paths.empty()) manager.addTracksToPlaylist(id, paths);
        EXPECT_TRUE(runUntil([&] { return manager.statusForPlaylist(id) == 0 && !manager.isLoading(); }));
        return id;
    }
    // The row model of the user-made playlist ID as the manager holds it now.
    std::shared_ptr<KXPlaylistItem> itemOfUserPlaylist(const std::string& id) {
        auto playlist = KXUniversalPlaylist::playlistWithMergedPlaylistIsVerifiedOperation(
            Music::MergedPlaylist::create(models.internalPlaylistsManager->playlists().getPlaylistWithId(id), nullptr),
            true, nullptr);
        return infoOf({playlist})->itemForPlaylistWithId(id);
    }
    // The details screen of the user-made playlist ID in a window of its own, and the window.
    std::pair<std::shared_ptr<KXTracksViewController>, std::shared_ptr<platform::ui::Window>> showDetails(
        const std::string& id) {
        auto details = KXTracksViewController::newInstanceWithModels(models);
        details->setSize({760, 420});
        details->loadView();
        details->setPlaylistItem(itemOfUserPlaylist(id));
        auto window = show(details->view(), 760, 420, "Playlist");
        return {details, window};
    }
    // The details screen of PLAYLIST, ticked for the watch, in a window of its own, and the window.
    std::pair<std::shared_ptr<KXTracksViewController>, std::shared_ptr<platform::ui::Window>> showTickedDetails(
        const KXUniversalPlaylistPtr& playlist) {
        selection->selectPlaylist(playlist->playlistId(), KXPlaylistSelectionTriggerAuto);
        auto details = KXTracksViewController::newInstanceWithModels(models);
        details->setSize({760, 360});
        details->loadView();
        details->setPlaylistItem(infoOf({playlist})->itemForPlaylistWithId(playlist->playlistId()));
        auto window = show(details->view(), 760, 360, "Playlist");
        return {details, window};
    }
    // MERGED in an upload: its track SENDING in transfer, its track WAITING waiting for it.
    static KXUniversalPlaylistPtr inUpload(const Music::MergedPlaylistPtr& merged, size_t sending, size_t waiting) {
        const auto unsent = KXUniversalPlaylist::playlistWithMergedPlaylistIsVerified(merged, true);
        // (Xlib's headers name a type "Status".)
        Music::SyncServiceOperation::TracksStatus inTransfer;
        inTransfer.currentTrack = unsent->tracks().at(sending)->trackId();
        inTransfer.waitingTracks = {unsent->tracks().at(waiting)->trackId()};
        std::remove_cv_t<decltype(std::declval<const Music::SyncServiceOperation&>().getStatus())> progress;
        progress.tracks = inTransfer;
        return KXUniversalPlaylist::playlistWithMergedPlaylistIsVerifiedOperation(
            merged, true,
            KXUniversalPlaylistSyncOperation::operationWithTypeOperationStatus(
                KXUniversalPlaylistSyncOperation::kUpload, progress));
    }
    // The window manager's part when a person clicks WINDOW: the display's input focus.
    static void focusWindow(gtktest::XTestKeyboard& keys, platform::ui::Window& window) {
        auto* native = dynamic_cast<platform::ui::gtk::GtkUiWindow&>(window).nativeWindow();
        XSetInputFocus(keys.display, GDK_WINDOW_XID(gtk_widget_get_window(GTK_WIDGET(native))), RevertToParent,
                       CurrentTime);
        keys.settle();
    }
    // A person clicks WINDOW, then tabs to TABLE's rows: true once they have the keyboard.
    static bool tabToRows(gtktest::XTestKeyboard& keys, platform::ui::Window& window,
                          const platform::ui::ListView& table) {
        focusWindow(keys, window);
        GtkWidget* rows = static_cast<const platform::ui::gtk::GtkListView&>(table).nativeLayout();
        keys.tabUntilFocused(rows, 30, [](const auto& done) { return runUntil(done, 300ms); });
        return gtk_widget_has_focus(rows);
    }
};

TEST_F(PlaylistScreensGtkTest, PlaylistsListInEveryState) {
    auto list = KXPlaylistsViewController::newInstanceWithModels(models);
    list->setSize({360, 820});
    list->loadView();
    const auto waiting = playlistOf(Kind::New, "w", "Ticked, waiting for upload");
    const auto leaving = playlistOf(Kind::WatchOnly, "r", "Unticked, waiting for removal");
    selection->selectPlaylist(waiting->playlistId(), KXPlaylistSelectionTriggerAuto);
    selection->deselectPlaylist(leaving->playlistId(), KXPlaylistSelectionTriggerAuto);
    list->setData(
        infoOf({playlistOf(Kind::New, "n", "Road Trip"), playlistOf(Kind::Unusable, "x", "Nothing to upload"),
                playlistOf(Kind::Uploading, "u", "Uploading"), playlistOf(Kind::Deleting, "d", "Removing"), waiting,
                leaving, playlistOf(Kind::InSync, "s", "On the watch"), playlistOf(Kind::Modified, "m", "Changed here"),
                playlistOf(Kind::Incomplete, "i", "A song failed to transfer")}));
    list->setIsActive(true);
    auto window = show(list->view(), 360, 820, "Playlists");
    ASSERT_TRUE(list->playlistsHintPopover() && list->playlistsHintPopover()->isAttached());
    EXPECT_TRUE(runUntil([&] { return list->playlistsHintPopover()->isVisible(); }));
    keep("music-playlists-states-and-hint.png");

    list->setData(
        infoOf({playlistOf(Kind::New, "long", std::string(10000, 'W')),
                playlistOf(Kind::InSync, "rtl",
                           "\u05E9\u05D9\u05E8\u05D9\u05DD \u05DC\u05D3\u05E8\u05DA \u0623\u063A\u0627\u0646\u064A"),
                playlistOf(Kind::Modified, "emoji",
                           "\U0001F3B6\U0001F525 Party \U0001F483\U0001F3FD\U0001F57A mix \U0001F389")}));
    list->setIsActive(false);
    keep("music-playlists-long-names.png");

    list->setData(infoOf({}));
    list->setCanShowPlaceholder(true);
    ASSERT_TRUE(list->isPlaceholderShown());
    keep("music-playlists-placeholder.png");
    window->close();
    list.reset();
}

// The explanatory texts, the hint's description and the placeholder's, stand
// at least 4.5:1 against the white they lie on, measured on the screen.
TEST_F(PlaylistScreensGtkTest, ExplanatoryTextsAreReadable) {
    auto list = KXPlaylistsViewController::newInstanceWithModels(models);
    list->setSize({360, 420});
    list->loadView();
    list->setData(infoOf({playlistOf(Kind::New, "n", "Road Trip")}));
    list->setIsActive(true);
    auto window = show(list->view(), 360, 420, "Playlists");
    const auto& hint = list->playlistsHintPopover();
    ASSERT_TRUE(hint && runUntil([&] { return hint->isVisible(); }));
    const auto content = std::dynamic_pointer_cast<KXGetStartedPopoverViewController>(hint->contentViewController());
    ASSERT_TRUE(content);
    const auto& description = *content->descriptionLabel();
    EXPECT_GE(contrastOnWhite(description), 4.5) << "the hint's description";

    list->setData(infoOf({}));
    list->setCanShowPlaceholder(true);
    ASSERT_TRUE(list->isPlaceholderShown());
    const auto& placeholder = *list->placeholderDescriptionLabel();
    EXPECT_GE(contrastOnWhite(placeholder), 4.5) << "the placeholder's description";
    window->close();
    list.reset();
}

// A row a person clicks on shows every text white on the selection's blue,
// each at least 4.5:1 against it.
TEST_F(PlaylistScreensGtkTest, TheSelectedRowsTextsStayReadable) {
    auto list = KXPlaylistsViewController::newInstanceWithModels(models);
    list->setSize({360, 300});
    list->loadView();
    list->setData(infoOf({playlistOf(Kind::Modified, "m", "Changed here"),
                          playlistOf(Kind::Incomplete, "i", "A song failed to transfer")}));
    auto window = show(list->view(), 360, 300, "Playlists");
    gtktest::XTestMouse mouse;
    for (size_t row : {size_t(0), size_t(1)}) {
        const auto cell = list->cellViewForRow(row);
        ASSERT_TRUE(cell);
        const auto corner = backend->screenPointOfView(*cell->platformView(), {0, 0});
        ASSERT_TRUE(corner);
        mouse.clickAt(int(corner->x) + 120, int(corner->y) + 12);
        guint32 selection = 0;
        ASSERT_TRUE(runUntil([&] {
            selection = screenPixel(int(corner->x) + 4, int(corner->y) + 4);
            return selection != 0xFFFFFF && selection != 0;
        })) << "row "
            << row << " never showed selected";
        for (const auto& label : {cell->playlistNameLabel(), cell->playlistInfoLabel(), cell->playlistStatusLabel()}) {
            if (label->stringValue().empty()) continue;
            const auto frame = label->frame();
            EXPECT_GE(contrastOfView(*label->platformView(), {double(frame.width), double(frame.height)}, selection),
                      4.5)
                << "\"" << label->stringValue() << "\" on the selection";
        }
    }
    keep("music-playlists-selected-row.png");
    window->close();
    list.reset();
}

// Every text and mark of the list (the "PLAYLISTS" header, each row's name,
// song count, status and spinner, selected rows, two with their spinner on
// the selection's blue), of a user-made
// playlist's details and of a playlist in transfer whose track being sent a
// click selected (its spinner on the selection's blue) stands out from what
// lies behind it, read from the screen in the default and both high-contrast
// themes: 4.5:1 for small text, 3:1 for large text and marks.
TEST_F(PlaylistScreensGtkTest, EveryScreenReadsInEveryTheme) {
    auto list = KXPlaylistsViewController::newInstanceWithModels(models);
    list->setSize({360, 560});
    list->loadView();
    list->setData(infoOf({playlistOf(Kind::New, "n", "Road Trip"), playlistOf(Kind::Uploading, "u", "Uploading"),
                          playlistOf(Kind::Deleting, "d", "Removing"), playlistOf(Kind::InSync, "s", "On the watch"),
                          playlistOf(Kind::Modified, "m", "Changed here"),
                          playlistOf(Kind::Incomplete, "i", "A song failed to transfer"),
                          playlistOf(Kind::WatchOnly, "r", "Only on the watch")}));
    auto window = show(list->view(), 360, 560, "Playlists");
    expectReadableInEveryTheme(*window, "playlists");
    gtktest::XTestMouse mouse;
    for (size_t row : {size_t(1), size_t(2), size_t(4), size_t(5)}) {
        const auto corner = backend->screenPointOfView(*list->cellViewForRow(row)->platformView(), {0, 0});
        ASSERT_TRUE(corner);
        mouse.clickAt(int(corner->x) + 120, int(corner->y) + 12);
        ASSERT_TRUE(runUntil([&] { return screenPixel(int(corner->x) + 4, int(corner->y) + 4) != 0xFFFFFF; }));
        expectReadableInEveryTheme(*window, "playlists-selected-" + std::to_string(row));
    }
    window->close();
    list.reset();

    const std::string id = userPlaylist("Evening Run", {"Intro.mp3", "Second song.mp3"});
    auto [details, detailsWindow] = showDetails(id);
    expectReadableInEveryTheme(*detailsWindow, "details");
    detailsWindow->close();
    details.reset();

    // A playlist in transfer, the track being sent selected by a click: its
    // spinner turns in the row's white on the selection's blue.
    using namespace modeltest;
    const auto merged =
        Music::MergedPlaylist::create(diskPlaylist("t", {{"Sent"}, {"Sending"}, {"Next"}}, "In transfer"),
                                      watchPlaylist("t", {"Sent"}, kMachine, "In transfer"));
    auto [sending, sendingWindow] = showTickedDetails(inUpload(merged, 1, 2));
    const auto row = sending->rowViewForRow(1);
    ASSERT_TRUE(row && sending->progressCell().viewOfIndicatorForKey(sending->tracks()[1]->trackId()) == row)
        << "the track in transfer shows no spinner";
    const auto corner = backend->screenPointOfView(*row->platformView(), {0, 0});
    ASSERT_TRUE(corner);
    mouse.clickAt(int(corner->x) + 120, int(corner->y) + row->frame().height / 2);
    ASSERT_TRUE(runUntil([&] { return sending->tracksTable()->selectedRow() == size_t(1); }))
        << "the click selected no track";
    expectReadableInEveryTheme(*sendingWindow, "details-sending-selected");
    sendingWindow->close();
    sending.reset();
}

// With the first-run hint shown, a real click on the refresh button reaches
// it: the refresh begins, and the hint stays until it is closed.
TEST_F(PlaylistScreensGtkTest, TheHintLeavesTheRefreshButtonClickable) {
    auto list = KXPlaylistsViewController::newInstanceWithModels(models);
    list->setSize({360, 400});
    list->loadView();
    list->setData(infoOf({playlistOf(Kind::New, "n", "Road Trip"), playlistOf(Kind::InSync, "s", "On the watch"),
                          playlistOf(Kind::Modified, "m", "Changed here")}));
    list->setIsActive(true);
    refresh->setIsActive(true);
    auto window = show(list->view(), 360, 400, "Playlists");
    ASSERT_TRUE(list->playlistsHintPopover());
    ASSERT_TRUE(runUntil([&] { return list->playlistsHintPopover()->isVisible(); }));
    keep("music-playlists-hint-and-refresh.png");
    const auto button = backend->screenPointOfView(*list->refreshButton()->platformView(), {12, 12});
    ASSERT_TRUE(button);
    gtktest::XTestMouse mouse;
    mouse.clickAt(int(button->x), int(button->y));
    const KXMusicAnalyticsEvent began{"Playlist List View", "List Spinner | Start", "Viewed", ""};
    EXPECT_TRUE(runUntil([&] { return std::find(events.begin(), events.end(), began) != events.end(); }))
        << "the click never reached the refresh button";
    EXPECT_TRUE(list->playlistsHintPopover()->isAttached());
    window->close();
    list.reset();
}

TEST_F(PlaylistScreensGtkTest, PlaylistDetailsOfAUserMadePlaylistInEdit) {
    const std::string id =
        userPlaylist("Evening Run \U0001F3C3", {"Intro.mp3", "Second song.mp3", "Third.mp3", "Last one.mp3"});
    auto [details, window] = showDetails(id);
    ASSERT_TRUE(details->canEditPlaylist());
    details->mouseOverTableRow(0);
    details->actionEditNameButtonClick(nullptr);
    details->mouseEnteredStatusCell(3);
    EXPECT_TRUE(runUntil([&] { return details->popover() && details->popover()->isVisible(); }));
    keep("music-playlist-details-edit.png");
    window->close();
    details.reset();
}

TEST_F(PlaylistScreensGtkTest, PlaylistDetailsOfALibraryPlaylist) {
    using namespace modeltest;
    Music::LocalPlaylist::Builder builder;
    builder.playlist().description().identity = identity("lib", kMachine);
    builder.playlist().description().name = "Library favourites";
    builder.playlist().description().sourceType = Music::ITUNES_SOURCE;
    const std::pair<const char*, uint32_t> songs[] = {{"Morning", 187},
                                                      {"A very long live recording", 13 * 3600},
                                                      {"\u05E9\u05D9\u05E8", 3599},
                                                      {"\U0001F3B8 Riff", 3600}};
    for (const auto& [title, seconds] : songs)
        builder.playlist().content().add(title, localTrack(meta(title, seconds), std::string("H") + title, 1000, 0,
                                                           std::string("/music/") + title + ".mp3"));
    auto playlist = KXUniversalPlaylist::playlistWithMergedPlaylistIsVerifiedOperation(
        Music::MergedPlaylist::create(builder.buildLocalPlaylist(), nullptr), true, nullptr);
    auto [details, window] = showTickedDetails(playlist);
    EXPECT_FALSE(details->canEditPlaylist());
    keep("music-playlist-details-library.png");
    window->close();
    details.reset();
}

// A click on a user-made playlist's name makes it editable with the keyboard
// in it: what is typed then, ended with Return, is the stored new name, and
// the keyboard stays at the title (on its rename button); a screen reader
// meets the field being typed in by its name, and hears the rename there
// alone, over the accessibility bus: no label put aside takes the name a
// keystroke at a time (each heard as a name change); the shown title takes
// the new name once, as the rename ends.
TEST_F(PlaylistScreensGtkTest, AClickOnTheTitleRenamesAUserMadePlaylistHeardInItsFieldAlone) {
    auto& manager = *models.internalPlaylistsManager;
    const std::string id = userPlaylist("Evening Run", {});
    auto [details, window] = showDetails(id);
    ASSERT_TRUE(details->canEditPlaylist());
    accessibletest::AccessibleEvents told;
    ASSERT_TRUE(told.start()) << "no reader listens";
    gtktest::XTestKeyboard keys;
    focusWindow(keys, *window);
    const auto& title = *details->headerTitle();
    const auto at = backend->screenPointOfView(*title.platformView(), {30, title.frame().height / 2.0});
    ASSERT_TRUE(at);
    gtktest::XTestMouse mouse;
    mouse.clickAt(static_cast<int>(at->x), static_cast<int>(at->y));
    ASSERT_TRUE(runUntil([&] { return title.isEditing(); })) << "the click started no rename";
    mouse.settle();
    // A screen reader meets the field the keys go to as the playlist's name.
    GtkWidget* shown = platform::ui::gtk::widgetOf(title.platformView().get());
    GtkWidget* typing = nullptr;
    ASSERT_TRUE(runUntil([&] {
        typing = gtk_window_get_focus(GTK_WINDOW(gtk_widget_get_toplevel(shown)));
        return typing && gtk_widget_is_ancestor(typing, shown);
    })) << "the keyboard is not in the title";
    AtkObject* spoken = gtk_widget_get_accessible(typing);
    const AtkRole role = atk_object_get_role(spoken);
    EXPECT_TRUE(role == ATK_ROLE_ENTRY || role == ATK_ROLE_TEXT) << atk_role_get_name(role);
    EXPECT_STREQ(atk_object_get_name(spoken), "Playlist name");
    const std::string typed = "Morning Run";
    keys.press(XK_a, {XK_Control_L});  // the whole name, to be typed over
    keys.type(typed);
    ASSERT_TRUE(runUntil([&] { return title.stringValue() == typed; })) << title.stringValue();
    keys.press(XK_Return);
    ASSERT_TRUE(runUntil([&] { return !title.isEditing(); })) << "Return did not end the rename";
    const auto renamed = [&](const std::string& name) {
        return told.wasTold("object:property-change:accessible-name", "label", name);
    };
    EXPECT_TRUE(runUntil([&] { return renamed(typed); })) << told.describe();
    for (size_t length = 1; length < typed.size(); ++length)
        EXPECT_FALSE(renamed(typed.substr(0, length))) << "a keystroke heard as a name: " << typed.substr(0, length);
    std::string name;
    EXPECT_TRUE(runUntil([&] {
        const auto renamed = manager.playlists().getPlaylistWithId(id);
        name = renamed ? renamed->getName() : "";
        return name == "Morning Run";
    })) << "the playlist is named \""
        << name << "\"";
    GtkWidget* rename = platform::ui::gtk::widgetOf(details->editNameButton()->platformView().get());
    EXPECT_TRUE(runUntil([&] { return gtk_widget_has_focus(rename); }))
        << "the keyboard left the title after the rename";
    window->close();
    details.reset();
}

// "ADD SONGS" by keys: Tab to it, space opens the chooser, a song's path typed
// and Return add the song; the keyboard is back on "ADD SONGS" once the song is in.
TEST_F(PlaylistScreensGtkTest, AddSongsGivesTheKeyboardBackToItsButton) {
    auto& manager = *models.internalPlaylistsManager;
    const std::string id = userPlaylist("Evening Run", {});
    const std::string song = testsupport::makeTempDir("pick") + "/song.mp3";
    testsupport::writeFile(song, "not audio");
    auto [details, window] = showDetails(id);
    details->setParentWindow(window);
    gtktest::XTestKeyboard keys;
    focusWindow(keys, *window);
    GtkWidget* add = platform::ui::gtk::widgetOf(details->addTracksButton()->platformView().get());
    keys.tabUntilFocused(add, 30, [](const auto& done) { return runUntil(done, 300ms); });
    ASSERT_TRUE(gtk_widget_has_focus(add)) << "Tab never reaches ADD SONGS";
    keys.press(XK_space);
    GtkWindow* chooser = nullptr;
    ASSERT_TRUE(runUntil([&] {
        return (chooser = shownFileChooser()) != nullptr && gtk_widget_get_mapped(GTK_WIDGET(chooser));
    })) << "space opened no chooser";
    ASSERT_EQ(keys.typeIntoFileChooser(chooser, song, [&](auto done) { return runUntil(done); }), "");
    for (int press = 0; press < 3 && shownFileChooser(); ++press) {
        keys.press(XK_Return);
        runUntil([&] { return !shownFileChooser(); }, 5s);
    }
    ASSERT_TRUE(runUntil([&] { return !shownFileChooser(); })) << "Return did not choose the song";
    const auto playlist = [&] { return manager.playlists().getPlaylistWithId(id); };
    ASSERT_TRUE(runUntil([&] {
        return manager.statusForPlaylist(id) == 0 && playlist() && !playlist()->getContent().getTracks().empty();
    })) << "the song never reached the playlist";
    EXPECT_TRUE(runUntil([&] { return gtk_widget_has_focus(add); })) << "the keyboard left ADD SONGS";
    window->close();
    details.reset();
}

// The keyboard edits a user-made playlist's tracks: Tab reaches the table,
// Down picks the first track, Alt+Down moves it below the second, Delete
// removes it (the store is read for the result).
TEST_F(PlaylistScreensGtkTest, TheKeyboardMovesAndRemovesTracks) {
    auto& manager = *models.internalPlaylistsManager;
    const std::string id = userPlaylist("Keys", {"a.mp3", "b.mp3", "c.mp3"});
    // The file names of the playlist's tracks in the store, in order.
    const auto stored = [&] {
        store.reload();
        std::vector<std::string> names;
        for (const auto& record : store.playlists())
            if (record.description.identity.uniqueIdentifier_ == id)
                for (const auto& track : record.tracksInfo)
                    names.push_back(std::filesystem::path(track.sourceInfo.filePath).filename().string());
        return names;
    };
    using Names = std::vector<std::string>;
    ASSERT_EQ(stored(), (Names{"a.mp3", "b.mp3", "c.mp3"}));
    auto [details, window] = showDetails(id);
    ASSERT_TRUE(details->canEditPlaylist());
    gtktest::XTestKeyboard keys;
    const auto& table = *details->tracksTable();
    ASSERT_TRUE(tabToRows(keys, *window, table)) << "Tab never reaches the tracks";
    keys.press(XK_Down);
    ASSERT_TRUE(runUntil([&] { return table.selectedRow() == 0u; })) << "Down picked no track";
    keep("music-playlist-details-keyboard.png");
    keys.press(XK_Down, {XK_Alt_L});
    EXPECT_TRUE(runUntil([&] { return stored() == Names{"b.mp3", "a.mp3", "c.mp3"}; })) << "Alt+Down moved nothing";
    ASSERT_TRUE(runUntil([&] { return manager.statusForPlaylist(id) == 0 && !manager.isLoading(); }));
    details->setPlaylistItem(itemOfUserPlaylist(id));  // as the next snapshot of the playlists brings it
    ASSERT_EQ(table.selectedRow(), 1u) << "the pick did not follow the moved track";
    keys.press(XK_Delete);
    EXPECT_TRUE(runUntil([&] { return stored() == Names{"b.mp3", "c.mp3"}; })) << "Delete removed nothing";
    window->close();
    details.reset();
}

// Every state a track can have is heard on its row, read by a screen reader
// over the accessibility bus: a playlist ticked for the watch and in
// transfer holds a track on the watch, one waiting, the one being sent (how
// far: its place among the playlist's tracks no longer waiting) and one that
// failed, whose reason is the row's description; each state in a row of its
// own, a row's own texts first. Return on the failed track shows its reason.
TEST_F(PlaylistScreensGtkTest, EveryTrackStateIsHeardOnItsRow) {
    using namespace modeltest;
    struct State {
        const char* track;
        int readerError;  // diskTrack's: 2 is a file that cannot be read
        const char* said;
        const char* reason;
    };
    const std::vector<State> states = {{"On watch", 0, "Track on the watch", ""},
                                       {"Waiting", 0, "Track waiting to transfer", ""},
                                       {"Sending", 0, "Track being sent, 3 of 4", ""},
                                       {"Broken", 2, "Track failed to transfer", "Unsupported file type."}};
    std::vector<DiskEntry> entries;
    for (const auto& state : states) entries.push_back({state.track, state.readerError});
    const auto local = diskPlaylist("sent", entries, "In transfer");
    const auto watch = watchPlaylist("sent", {"On watch"}, kMachine, "In transfer");
    const auto playlist = inUpload(Music::MergedPlaylist::create(local, watch), 2, 1);
    ASSERT_EQ(playlist->tracks().size(), states.size());
    auto [details, window] = showTickedDetails(playlist);

    std::vector<accessibletest::AccessibleObject> tree;
    // The list item whose name begins with TRACK and a comma.
    const auto item = [&](const std::string& track) -> std::optional<accessibletest::AccessibleObject> {
        for (const auto& object : tree)
            if (object.role == "list item" && object.name.rfind(track + ", ", 0) == 0) return object;
        return std::nullopt;
    };
    const auto heard = [&](const State& state) {
        const auto row = item(state.track);
        const std::string said = std::string(", ") + state.said;
        return row && row->name.size() > said.size() &&
               row->name.compare(row->name.size() - said.size(), said.size(), said) == 0 &&
               row->description == state.reason;
    };
    const bool all = runUntil([&] {
        auto read = accessibletest::readAccessibleTree();
        if (read) tree = std::move(*read);
        return read && std::all_of(states.begin(), states.end(), heard);
    });
    for (const auto& state : states) {
        const auto row = item(state.track);
        EXPECT_TRUE(heard(state)) << state.track << ": heard as \"" << (row ? row->name : "nothing") << "\" ("
                                  << (row ? row->description : "") << "), not ending \"" << state.said << "\" ("
                                  << state.reason << ")";
    }
    if (!all) ADD_FAILURE() << accessibletest::describe(tree);

    // The keys reach the reason too: Down to the failed track, Return shows
    // it in a pop-over whose window is named by it.
    gtktest::XTestKeyboard keys;
    const auto& table = *details->tracksTable();
    ASSERT_TRUE(tabToRows(keys, *window, table)) << "Tab never reaches the tracks";
    const size_t failed = states.size() - 1;
    for (size_t i = 0; i < states.size() && table.selectedRow() != failed; ++i) {
        const auto before = table.selectedRow();
        keys.press(XK_Down);
        runUntil([&] { return table.selectedRow() != before; });
    }
    ASSERT_EQ(table.selectedRow(), failed);
    keys.press(XK_Return);
    EXPECT_TRUE(runUntil([&] {
        auto read = accessibletest::readAccessibleTree();
        if (read) tree = std::move(*read);
        return read && accessibletest::find(tree, "window", states[failed].reason).size() == 1;
    })) << "Return on the failed track shows no window named by its reason\n"
        << accessibletest::describe(tree);
    window->close();
    details.reset();
}

}  // namespace
