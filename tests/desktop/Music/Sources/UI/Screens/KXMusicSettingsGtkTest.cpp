// The settings menu and the Advanced Settings sheet on real GTK windows under
// Xvfb, used through real presses and keys: screenshots of the sheet as it
// opens, of the sheet refusing an address, and of the menu under the gear;
// the keyboard (the X server's keys) reaches the menu's entries and closes
// it, and in the sheet types the address once the switch is on and picks a
// folder to remove.
#include "desktop/Music/Sources/UI/Screens/KXMusicSettingsPopoverViewController.h"
#include "desktop/Music/Sources/UI/Screens/KXMusicSettingsWindowController.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <string>

#include "common/ClientCommon/Music/Engine/TrackerManager.h"
#include "desktop/Music/Sources/UI/Views/KXMusicPopover.h"
#include "desktop/Utils/Controls/KXButton.h"
#include "desktop/Utils/Views/KXColoredView.h"
#include "desktop/Utils/Views/KXTextField.h"
#include "platform/base/EventLoop.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/gtk/GtkListView.h"
#include "platform/gtk/GtkPopoverWindow.h"
#include "platform/gtk/GtkTextField.h"
#include "platform/gtk/GtkWindow.h"
#include "tests/desktop/Music/Sources/Login/LoginFixtures.h"
#include "tests/platform/gtk/GtkTestFixture.h"
#include "tests/platform/gtk/XTestKeyboard.h"
#include "tests/platform/gtk/XTestMouse.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/atspi/AccessibleTree.h"
// Xlib's names last.
#include "tests/desktop/Music/Sources/FocusWalk.h"

namespace {

using namespace std::chrono_literals;
using gtktest::GtkTest;
using platform::ui::Color;

constexpr guint32 kSheetBackground = 0xF5F5F5u;

GtkWidget* nativeWindowOf(platform::ui::Window& window) {
    return GTK_WIDGET(static_cast<platform::ui::gtk::GtkUiWindow&>(window).nativeWindow());
}

// A real press and release at X, Y of WINDOW's content.
void pressAt(platform::ui::Window& window, int x, int y) {
    GdkWindow* native = gtk_widget_get_window(nativeWindowOf(window));
    gdk_test_simulate_button(native, x, y, 1, GdkModifierType(0), GDK_BUTTON_PRESS);
    gdk_test_simulate_button(native, x, y, 1, GdkModifierType(0), GDK_BUTTON_RELEASE);
}

// The centre of VIEW's frame in its window (the sheet's views lie in its root or one level below).
platform::ui::Point centreOf(const KXBaseView& view) {
    auto frame = view.frame();
    int x = frame.x + frame.width / 2, y = frame.y + frame.height / 2;
    for (auto* up = view.superview(); up && up->superview(); up = up->superview())
        x += up->frame().x, y += up->frame().y;
    return {static_cast<double>(x), static_cast<double>(y)};
}

// Keys as the display server delivers them, at the end of FIELD's text, after
// backspaces that erase what it held.
void retype(KXTextField& field, const std::string& text) {
    auto& native = dynamic_cast<platform::ui::gtk::GtkTextField&>(*field.platformField());
    GtkWidget* editor = native.nativeEditor();
    ASSERT_TRUE(editor && GTK_IS_ENTRY(editor));
    gtk_widget_grab_focus(editor);
    gtk_editable_set_position(GTK_EDITABLE(editor), -1);
    for (size_t i = field.stringValue().size(); i > 0; --i)
        gtk_test_widget_send_key(editor, GDK_KEY_BackSpace, GdkModifierType(0));
    for (char c : text)
        gtk_test_widget_send_key(editor, gdk_unicode_to_keyval(static_cast<unsigned char>(c)), GdkModifierType(0));
}

class MusicSettingsGtkTest : public GtkTest {
protected:
    void SetUp() override {
        GtkTest::SetUp();
        if (IsSkipped()) return;
        settings = KXMusicSettings::create(
            platform::UserDefaults::atPath(testsupport::makeTempDir("music-settings") + "/settings.plist"));
        settings->setMusicFolders({"/home/ann/Music", "/media/ann/Travel/Playlists for the long run"});
        settings->setUseReplayGain(true);
        login = KXMusicLoginManager::initWithAuthenticationManager(
            std::make_shared<KXAuthenticationManager>(std::nullopt, false),
            Music::TrackerManager::createPtr(nullptr, nullptr), nullptr);
        ASSERT_TRUE(login->logInWithCredentials(Site::OAuth("access-1", "refresh-1"), logintest::musicTracker(),
                                                Site::UserInfo("Ann Lee", "u-1")));
        // The music window: white, with a grey square where the gear is.
        window = backend->createWindow({{80, 80, 760, 560}, "Music", true, false});
        root = KXColoredView::create();
        root->setBackgroundColor(Color{1, 1, 1, 1});
        root->setFrame({0, 0, 760, 560});
        gear = KXColoredView::create();
        gear->setBackgroundColor(Color{0.6, 0.6, 0.6, 1});
        gear->setFrame({720, 12, 24, 24});
        root->addSubview(gear);
        window->setContentView(root->platformView());
        window->makeKeyAndOrderFront();
        ASSERT_TRUE(runUntil([&] { return backend->screenPointOfView(*gear->platformView(), {0, 0}).has_value(); }));
    }
    void TearDown() override {
        if (window) window->close();
        if (settings) settings->waitForPendingWrites();
        GtkTest::TearDown();
    }
    KXMusicSettingsContext context() {
        return {settings, login, [this] { ++rebinds; }};
    }
    // The screen's colour at POINT of the sheet's content.
    guint32 sheetPixel(KXMusicSettingsWindowController& sheet, platform::ui::Point point) {
        auto at = backend->screenPointOfView(*sheet.window()->contentView(), point);
        return at ? screenPixel(static_cast<int>(at->x), static_cast<int>(at->y)) : 0;
    }
    // The screen in RECT of the sheet's content (null when it does not show).
    GdkPixbuf* grab(KXMusicSettingsWindowController& sheet, platform::ui::Rect rect) {
        auto at = backend->screenPointOfView(*sheet.window()->contentView(),
                                             {static_cast<double>(rect.x), static_cast<double>(rect.y)});
        if (!at) return nullptr;
        return gdk_pixbuf_get_from_window(gdk_get_default_root_window(), static_cast<int>(at->x),
                                          static_cast<int>(at->y), rect.width, rect.height);
    }
    // Whether some pixel of the screen in RECT of the sheet's content is of the colour asked for.
    bool anyPixel(KXMusicSettingsWindowController& sheet, platform::ui::Rect rect, bool (*wanted)(guint32)) {
        GdkPixbuf* image = grab(sheet, rect);
        if (!image) return false;
        bool found = false;
        for (int y = 0; y < rect.height && !found; ++y)
            for (int x = 0; x < rect.width && !found; ++x) found = wanted(pixel(image, x, y));
        g_object_unref(image);
        return found;
    }
    // Whether A and B (of one size) of the sheet's content look the same on the screen.
    bool sameLook(KXMusicSettingsWindowController& sheet, platform::ui::Rect a, platform::ui::Rect b) {
        GdkPixbuf* first = grab(sheet, a);
        GdkPixbuf* second = grab(sheet, b);
        bool same = first && second;
        for (int y = 0; y < a.height && same; ++y)
            for (int x = 0; x < a.width && same; ++x) same = pixel(first, x, y) == pixel(second, x, y);
        if (first) g_object_unref(first);
        if (second) g_object_unref(second);
        return same;
    }
    // Tab (a bounded number of times) until WIDGET has the keyboard's focus.
    static bool tabTo(gtktest::XTestKeyboard& keys, GtkWidget* widget) {
        return keys.tabUntilFocused(widget, 12, [](const auto& done) { return runUntil(done, 300ms); });
    }
    // The window manager's part when a person clicks WINDOW: the display's input focus.
    static void focusWindow(gtktest::XTestKeyboard& keys, platform::ui::Window& window) {
        XSetInputFocus(keys.display, GDK_WINDOW_XID(gtk_widget_get_window(nativeWindowOf(window))), RevertToParent,
                       CurrentTime);
        keys.settle();
    }
    std::shared_ptr<KXMusicSettingsWindowController> showSheet(gtktest::XTestKeyboard& keys);
    static bool isRed(guint32 p) { return (p >> 16) > 0x90 && ((p >> 8) & 0xFF) < 0x80; }
    static bool isBlue(guint32 p) { return (p & 0xFF) > 0xA0 && (p >> 16) < 0x80; }
    static void keep(const std::string& name) {
        if (GdkPixbuf* shot = keepScreenshot(name)) g_object_unref(shot);
    }

    std::shared_ptr<KXMusicSettings> settings;
    std::shared_ptr<KXMusicLoginManager> login;
    std::shared_ptr<platform::ui::Window> window;
    std::shared_ptr<KXColoredView> root, gear;
    int rebinds = 0;
};

TEST_F(MusicSettingsGtkTest, SheetRefusesAnInvalidAddressAndStoresAnIPv6One) {
    ASSERT_TRUE(KXMusicSettingsWindowController::showMusicSettingsInWindow(window.get(), context()));
    auto sheet = KXMusicSettingsWindowController::settingsWindowControllerInWindow(window.get());
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(runUntil([&] { return gtk_widget_get_mapped(nativeWindowOf(*sheet->window())); }));
    ASSERT_TRUE(runUntilEvery(
        50ms,
        [&] {
            return sheetPixel(*sheet, {6, 6}) == kSheetBackground;
        },
        60s));
    keep("music-settings-sheet.png");

    // A folder chosen in the list: white on the selection's blue, and it may be removed.
    pressAt(*sheet->window(), 200, 199 + 22 + 11);
    ASSERT_TRUE(runUntil([&] { return sheet->removeFolderButton().isEnabled(); }));
    ASSERT_TRUE(runUntilEvery(
        50ms,
        [&] {
            return anyPixel(*sheet, {22, 221, 100, 22}, isBlue);
        },
        60s));
    // Remove's face as Add's (their left edges) once it has come alive.
    ASSERT_TRUE(runUntilEvery(
        50ms,
        [&] {
            return sameLook(*sheet, {20, 326, 8, 28}, {136, 326, 8, 28});
        },
        60s));
    keep("music-settings-sheet-folder-selected.png");

    // The switch, then an address that is none, then OK.
    pressAt(*sheet->window(), 31, 63);
    ASSERT_TRUE(runUntil([&] { return sheet->urlTextField().isEditable(); }));
    EXPECT_TRUE(sheet->urlButton().isOn());
    EXPECT_EQ(sheet->urlTextField().stringValue(), "192.0.2.7");
    // A screen reader hears the field by its name (read over the accessibility bus).
    EXPECT_TRUE(runUntil(
        [&] {
            const auto tree = accessibletest::readAccessibleTree();
            return tree && (!accessibletest::find(*tree, "text", "Watch address").empty() ||
                            !accessibletest::find(*tree, "entry", "Watch address").empty());
        },
        60s))
        << "the address field has no name";
    retype(sheet->urlTextField(), "watch@home");
    ASSERT_TRUE(runUntil([&] { return sheet->urlTextField().stringValue() == "watch@home"; }));
    const auto ok = centreOf(sheet->okButton());
    pressAt(*sheet->window(), static_cast<int>(ok.x), static_cast<int>(ok.y));
    ASSERT_TRUE(runUntil([&] { return !sheet->addressErrorText().empty(); }));
    // The message shows in red under the field.
    ASSERT_TRUE(runUntilEvery(
        50ms,
        [&] {
            return anyPixel(*sheet, {44, 112, 200, 20}, isRed);
        },
        60s));
    // The switch shows its tick once its animation has run: as the ReplayGain switch, which was on from the start.
    ASSERT_TRUE(runUntilEvery(
        50ms,
        [&] {
            return sameLook(*sheet, {20, 50, 24, 26}, {20, 364, 24, 26});
        },
        60s));
    EXPECT_EQ(sheet->window()->frame().width, 460) << "the message wraps within the sheet";
    keep("music-settings-sheet-invalid-address.png");
    EXPECT_EQ(settings->connectionString(), std::nullopt);
    EXPECT_EQ(rebinds, 0);

    retype(sheet->urlTextField(), "fd00::20");
    ASSERT_TRUE(runUntil([&] { return sheet->addressErrorText().empty(); }));
    // The sheet shrinks back once the message goes; on a loaded machine GTK may
    // lay it out a frame later than the press, which then finds no button: a
    // press that changed nothing is made again where the button now is.
    bool closed = false;
    for (int press = 0; press < 4 && !closed; ++press) {
        const auto at = centreOf(sheet->okButton());
        pressAt(*sheet->window(), static_cast<int>(at.x), static_cast<int>(at.y));
        closed = runUntil([&] { return sheet->window()->isClosed(); }, 5s);
        ASSERT_TRUE(closed || sheet->addressErrorText().empty()) << sheet->addressErrorText();
    }
    ASSERT_TRUE(closed) << "OK never closed the sheet";
    EXPECT_EQ(settings->connectionString(), "fd00::20");
    EXPECT_EQ(rebinds, 1);
}

TEST_F(MusicSettingsGtkTest, MenuUnderTheGearNamesTheUser) {
    auto menu = KXMusicSettingsPopoverViewController::newInstanceWithContext(context(), window);
    std::vector<std::string> events;
    menu->setAnalyticsSink([&](const std::optional<std::string>& element, const std::string& action,
                               const std::string&) { events.push_back(element.value_or("") + " " + action); });
    auto popover = KXMusicPopover::create(menu);
    popover->attachToView(gear, {}, KXMusicSettingsPopoverViewController::popoverSettings());
    auto& native = static_cast<platform::ui::gtk::GtkPopoverWindow&>(popover->window()->platformWindow());
    ASSERT_TRUE(runUntil([&] { return gtk_widget_get_mapped(native.nativeWindow()); }));
    const auto layout = popover->window()->layout();
    const int insideX = layout.window.x + layout.window.width - 8;
    const int insideY = layout.window.y + static_cast<int>(layout.content.y) + layout.content.height - 6;
    ASSERT_TRUE(runUntilEvery(
        50ms, [&] { return screenPixel(insideX, insideY) == kSheetBackground; }, 60s));
    EXPECT_LE(layout.window.x + layout.window.width, 80 + 760 + 40) << "near the gear";
    keep("music-settings-menu.png");
    EXPECT_EQ(events, std::vector<std::string>{" Viewed"});
    // "Logged in as" stands at least 4.5:1 against the menu's background.
    auto& user = menu->userInfoLabel();
    EXPECT_GE(contrastOfView(*user.platformView(), {double(user.frame().width), double(user.frame().height)},
                             kSheetBackground),
              4.5);

    // Advanced Settings: the menu goes, the sheet comes.
    GdkWindow* popoverWindow = gtk_widget_get_window(GTK_WIDGET(native.nativeWindow()));
    const auto button = centreOf(menu->advancedSettingsButton());
    const int x = static_cast<int>(layout.content.x + button.x), y = static_cast<int>(layout.content.y + button.y);
    gdk_test_simulate_button(popoverWindow, x, y, 1, GdkModifierType(0), GDK_BUTTON_PRESS);
    gdk_test_simulate_button(popoverWindow, x, y, 1, GdkModifierType(0), GDK_BUTTON_RELEASE);
    ASSERT_TRUE(runUntil([&] { return !popover->isAttached(); }));
    auto sheet = KXMusicSettingsWindowController::settingsWindowControllerInWindow(window.get());
    ASSERT_TRUE(sheet);
    EXPECT_EQ(events.back(), "Advanced Settings Tapped");
    KXMusicSettingsWindowController::hideMusicSettingsForWindow(window.get());
    ASSERT_TRUE(runUntil([&] { return sheet->window()->isClosed(); }));
}

// The menu under the gear takes the keyboard as it opens: Tab goes between
// "Advanced Settings" and "Log Out", Escape closes it, and Return on
// "Advanced Settings" opens the sheet (kept: music-settings-menu-keyboard.png).
TEST_F(MusicSettingsGtkTest, MenuTakesTheKeyboardAndClosesOnEscape) {
    gtktest::XTestKeyboard keys;
    focusWindow(keys, *window);
    auto menu = KXMusicSettingsPopoverViewController::newInstanceWithContext(context(), window);
    auto popover = KXMusicPopover::create(menu);
    const auto open = [&] {
        popover->attachToView(gear, {}, KXMusicSettingsPopoverViewController::popoverSettings());
        auto& native = static_cast<platform::ui::gtk::GtkPopoverWindow&>(popover->window()->platformWindow());
        return runUntil([&] { return gtk_widget_get_mapped(native.nativeWindow()); });
    };
    GtkWidget* advanced = platform::ui::gtk::widgetOf(menu->advancedSettingsButton().platformView().get());
    GtkWidget* logOut = platform::ui::gtk::widgetOf(menu->logoutButton().platformView().get());
    ASSERT_TRUE(advanced && logOut);
    ASSERT_TRUE(open());
    ASSERT_TRUE(runUntil([&] { return gtk_widget_has_focus(advanced) || gtk_widget_has_focus(logOut); }))
        << "the menu did not take the keyboard";
    ASSERT_TRUE(tabTo(keys, logOut)) << "Tab never reaches Log Out";
    platform::EventLoop::main().runFor(300ms);
    keep("music-settings-menu-keyboard.png");
    keys.press(XK_Escape);
    ASSERT_TRUE(runUntil([&] { return !popover->isAttached(); })) << "Escape did not close the menu";
    EXPECT_TRUE(login->isLoggedIn()) << "Escape logged out";

    ASSERT_TRUE(open());
    ASSERT_TRUE(tabTo(keys, advanced)) << "Tab never reaches Advanced Settings";
    keys.press(XK_Return);
    ASSERT_TRUE(runUntil([&] {
        return KXMusicSettingsWindowController::settingsWindowControllerInWindow(window.get()) != nullptr;
    })) << "Return on Advanced Settings opened no sheet";
    EXPECT_FALSE(popover->isAttached());
    KXMusicSettingsWindowController::hideMusicSettingsForWindow(window.get());
}

// A screen reader in the sheet: the folders read as the list "Music
// folders", each folder as a list item named by its path; Down moves the
// selected and focused states from item to item, and the move is told.
TEST_F(MusicSettingsGtkTest, ScreenReaderHearsTheFolderListAndItsSelection) {
    ASSERT_TRUE(KXMusicSettingsWindowController::showMusicSettingsInWindow(window.get(), context()));
    auto sheet = KXMusicSettingsWindowController::settingsWindowControllerInWindow(window.get());
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(runUntilEvery(
        50ms,
        [&] {
            return sheetPixel(*sheet, {6, 6}) == kSheetBackground;
        },
        60s));
    accessibletest::AccessibleEvents told;
    ASSERT_TRUE(told.start()) << "no reader listens";
    std::vector<accessibletest::AccessibleObject> tree;
    const auto hears = [&](const std::function<bool()>& done) {
        return runUntil(
            [&] {
                auto read = accessibletest::readAccessibleTree();
                if (read) tree = std::move(*read);
                return read && done();
            },
            60s);
    };
    const std::string first = "/home/ann/Music", second = "/media/ann/Travel/Playlists for the long run";
    const auto item = [&](const std::string& name) {
        const auto found = accessibletest::find(tree, "list item", name);
        return found.size() == 1 ? std::optional(found.front()) : std::nullopt;
    };
    ASSERT_TRUE(hears([&] { return accessibletest::find(tree, "list", "Music folders").size() == 1 && item(first); }))
        << accessibletest::describe(tree);
    EXPECT_TRUE(item(second));
    EXPECT_TRUE(item(first)->has("selectable"));
    EXPECT_FALSE(item(first)->has("selected"));

    gtktest::XTestKeyboard keys;
    focusWindow(keys, *sheet->window());
    GtkWidget* folders = static_cast<platform::ui::gtk::GtkListView&>(sheet->folderTable()).nativeLayout();
    ASSERT_TRUE(tabTo(keys, folders)) << "Tab never reaches the folders";
    keys.press(XK_Down);
    EXPECT_TRUE(hears([&] { return item(first) && item(first)->has("selected") && item(first)->has("focused"); }))
        << accessibletest::describe(tree);
    keys.press(XK_Down);
    EXPECT_TRUE(hears([&] {
        return item(second) && item(second)->has("selected") && item(second)->has("focused") && item(first) &&
               !item(first)->has("selected") && !item(first)->has("focused");
    })) << accessibletest::describe(tree);
    EXPECT_TRUE(runUntil([&] { return told.wasTold("object:state-changed:focused", "list item", second, 1); }, 60s))
        << "the move was not told: " << told.describe();
    KXMusicSettingsWindowController::hideMusicSettingsForWindow(window.get());
}

// In the sheet, the switch clicked on leaves the keyboard in the address
// field (what is typed next lands there); Tab reaches the folder list, whose
// Down key picks a folder so that Remove comes alive.
TEST_F(MusicSettingsGtkTest, SheetTakesTheAddressAndAFolderFromTheKeyboard) {
    ASSERT_TRUE(KXMusicSettingsWindowController::showMusicSettingsInWindow(window.get(), context()));
    auto sheet = KXMusicSettingsWindowController::settingsWindowControllerInWindow(window.get());
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(runUntilEvery(
        50ms,
        [&] {
            return sheetPixel(*sheet, {6, 6}) == kSheetBackground;
        },
        60s));
    gtktest::XTestKeyboard keys;
    focusWindow(keys, *sheet->window());
    gtktest::XTestMouse mouse;
    const auto box = backend->screenPointOfView(sheet->urlButton(), {11, 13});
    ASSERT_TRUE(box);
    mouse.clickAt(static_cast<int>(box->x), static_cast<int>(box->y));
    ASSERT_TRUE(runUntil([&] { return sheet->urlButton().isOn() && sheet->urlTextField().isEditable(); }));
    mouse.settle();
    keys.type("watch");
    EXPECT_TRUE(runUntil([&] { return sheet->urlTextField().stringValue().find("watch") != std::string::npos; }))
        << "the keys went elsewhere: the field holds \"" << sheet->urlTextField().stringValue() << "\"";

    GtkWidget* folders = static_cast<platform::ui::gtk::GtkListView&>(sheet->folderTable()).nativeLayout();
    ASSERT_FALSE(sheet->removeFolderButton().isEnabled());
    ASSERT_TRUE(tabTo(keys, folders)) << "Tab never reaches the folders";
    keys.press(XK_Down);
    ASSERT_TRUE(runUntil([&] { return sheet->folderTable().selectedRow() == 0u; })) << "Down picked no folder";
    EXPECT_TRUE(runUntil([&] { return sheet->removeFolderButton().isEnabled(); }));
    keep("music-settings-sheet-keyboard.png");
    KXMusicSettingsWindowController::hideMusicSettingsForWindow(window.get());
}

// The sheet, shown and drawn, with the keyboard in it.
std::shared_ptr<KXMusicSettingsWindowController> MusicSettingsGtkTest::showSheet(gtktest::XTestKeyboard& keys) {
    EXPECT_TRUE(KXMusicSettingsWindowController::showMusicSettingsInWindow(window.get(), context()));
    auto sheet = KXMusicSettingsWindowController::settingsWindowControllerInWindow(window.get());
    if (!sheet) return nullptr;
    EXPECT_TRUE(runUntilEvery(
        50ms,
        [&] {
            return sheetPixel(*sheet, {6, 6}) == kSheetBackground;
        },
        60s));
    focusWindow(keys, *sheet->window());
    return sheet;
}

// Escape closes the sheet as Cancel does: nothing typed in it is stored.
TEST_F(MusicSettingsGtkTest, EscapeClosesTheSheet) {
    gtktest::XTestKeyboard keys;
    auto sheet = showSheet(keys);
    ASSERT_TRUE(sheet);
    GtkWidget* folders = static_cast<platform::ui::gtk::GtkListView&>(sheet->folderTable()).nativeLayout();
    ASSERT_TRUE(tabTo(keys, folders)) << "Tab never reaches the folders";
    keys.press(XK_Down);
    ASSERT_TRUE(runUntil([&] { return sheet->removeFolderButton().isEnabled(); }));
    keys.press(XK_Escape);
    EXPECT_TRUE(runUntil([&] { return sheet->window()->isClosed(); })) << "Escape left the sheet open";
    EXPECT_EQ(KXMusicSettingsWindowController::settingsWindowControllerInWindow(window.get()), nullptr);
    EXPECT_EQ(settings->musicFolders().size(), 2u);
    EXPECT_EQ(rebinds, 0);
}

// Remove, pressed by keys on the last folder, goes dim: the keyboard goes to
// the folder list, where the next Down picks the folder that is left; Remove
// on that one, the only one, leaves nothing to pick: the keyboard goes to
// Add Folder.
TEST_F(MusicSettingsGtkTest, RemoveGivesTheKeyboardToTheFolderList) {
    gtktest::XTestKeyboard keys;
    auto sheet = showSheet(keys);
    ASSERT_TRUE(sheet);
    GtkWidget* folders = static_cast<platform::ui::gtk::GtkListView&>(sheet->folderTable()).nativeLayout();
    GtkWidget* remove = platform::ui::gtk::widgetOf(sheet->removeFolderButton().platformView().get());
    ASSERT_TRUE(tabTo(keys, folders)) << "Tab never reaches the folders";
    keys.press(XK_Up);  // the last folder
    ASSERT_TRUE(runUntil([&] { return sheet->folderTable().selectedRow() == 1u; }));
    ASSERT_TRUE(tabTo(keys, remove)) << "Tab never reaches Remove";
    keys.press(XK_space);
    ASSERT_TRUE(runUntil([&] {
        return sheet->folderTable().numberOfRows() == 1 && !sheet->removeFolderButton().isEnabled();
    })) << "space on Remove removed nothing";
    EXPECT_TRUE(runUntil([&] { return gtk_widget_has_focus(folders); })) << "the keyboard was lost with Remove";
    keys.press(XK_Down);
    EXPECT_TRUE(runUntil([&] { return sheet->folderTable().selectedRow() == 0u; })) << "Down picked no folder";
    ASSERT_TRUE(tabTo(keys, remove)) << "Tab never reaches Remove";
    keys.press(XK_space);
    ASSERT_TRUE(runUntil([&] {
        return sheet->folderTable().numberOfRows() == 0 && !sheet->removeFolderButton().isEnabled();
    })) << "space on Remove removed nothing";
    GtkWidget* add = platform::ui::gtk::widgetOf(sheet->addFolderButton().platformView().get());
    EXPECT_TRUE(runUntil([&] { return gtk_widget_has_focus(add); })) << "the keyboard is not on Add Folder";
    KXMusicSettingsWindowController::hideMusicSettingsForWindow(window.get());
}

// "Add Folder…" by keys: the chooser opens in the music folder, and a folder's
// path typed (Ctrl+L) and Return adds that folder to the list.
TEST_F(MusicSettingsGtkTest, TheFolderChooserOpensInTheMusicFolderAndTakesATypedPath) {
    const std::string top = testsupport::makeTempDir("folders");
    const std::string music = top + "/Music", other = top + "/Other";
    std::filesystem::create_directories(music);
    std::filesystem::create_directories(other);
    settings->setMusicFolders({music});
    gtktest::XTestKeyboard keys;
    auto sheet = showSheet(keys);
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(tabTo(keys, platform::ui::gtk::widgetOf(sheet->addFolderButton().platformView().get())))
        << "Tab never reaches Add Folder";
    keys.press(XK_space);
    GtkWindow* chooser = nullptr;
    ASSERT_TRUE(runUntil([&] { return (chooser = shownFileChooser()) && gtk_widget_get_mapped(GTK_WIDGET(chooser)); }))
        << "space opened no chooser";
    std::string shown;
    EXPECT_TRUE(runUntil([&] {
        gchar* folder = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(chooser));
        shown = folder ? folder : "";
        g_free(folder);
        return shown == music;
    })) << "the chooser opened in \""
        << shown << "\"";
    keep("music-settings-folder-chooser.png");
    ASSERT_EQ(keys.typeIntoFileChooser(chooser, other, [&](auto done) { return runUntil(done); }), "");
    keys.press(XK_Return);
    EXPECT_TRUE(runUntil([&] { return sheet->folderTable().numberOfRows() == 2; }))
        << "Return chose nothing; the chooser is " << (shownFileChooser() ? "still open" : "closed");
    if (GtkWindow* open = shownFileChooser()) gtk_window_close(open);
    KXMusicSettingsWindowController::hideMusicSettingsForWindow(window.get());
}

// Every control of the sheet that takes the keyboard shows a focus mark that
// stands out from what it sits on (at least 3:1), read from the screen.
TEST_F(MusicSettingsGtkTest, EveryFocusedControlOfTheSheetShowsItsMark) {
    gtktest::XTestKeyboard keys;
    auto sheet = showSheet(keys);
    ASSERT_TRUE(sheet);
    GtkWidget* folders = static_cast<platform::ui::gtk::GtkListView&>(sheet->folderTable()).nativeLayout();
    ASSERT_TRUE(tabTo(keys, folders)) << "Tab never reaches the folders";
    keys.press(XK_Down);  // Remove comes alive and takes the focus too
    ASSERT_TRUE(runUntil([&] { return sheet->removeFolderButton().isEnabled(); }));
    auto* native = GTK_WINDOW(nativeWindowOf(*sheet->window()));
    const auto stops = focusStops(native, 12, "music-settings-sheet-focus", [&] {
        keys.press(XK_Tab);
        keys.settle();
    });
    EXPECT_GE(stops.size(), 5u) << "the folders, Add, Remove, the switches, OK and Cancel";
    for (const auto& stop : stops)
        EXPECT_TRUE(stop.standsOut()) << stop.name << ": " << stop.markPixels << " pixels of its mark stand out ("
                                      << stop.width << " x " << stop.height << ")";
    KXMusicSettingsWindowController::hideMusicSettingsForWindow(window.get());
}

// Inside the desktop application, whose windows carry its menu bar, the
// sheet comes without it: the sheet's content starts at its top edge.
TEST_F(MusicSettingsGtkTest, SheetCarriesNoMenuBar) {
    GtkApplication* app = gtk_application_new("com.korvex.velmora.sheettest", G_APPLICATION_NON_UNIQUE);
    ASSERT_TRUE(g_application_register(G_APPLICATION(app), nullptr, nullptr));
    g_application_set_default(G_APPLICATION(app));
    GMenu* bar = g_menu_new();
    GMenu* file = g_menu_new();
    g_menu_append(file, "Quit", "app.quit");
    g_menu_append_submenu(bar, "File", G_MENU_MODEL(file));
    gtk_application_set_menubar(app, G_MENU_MODEL(bar));
    g_object_unref(file);
    g_object_unref(bar);
    auto parent = backend->createWindow({{120, 120, 760, 560}, "Music", true, false});
    auto content = KXColoredView::create();
    content->setBackgroundColor(Color{1, 1, 1, 1});
    content->setFrame({0, 0, 760, 560});
    parent->setContentView(content->platformView());
    parent->makeKeyAndOrderFront();
    // How far below WINDOW's top edge its content starts (-1 while not shown).
    const auto contentTop = [&](platform::ui::Window& shown) {
        GdkWindow* native = gtk_widget_get_window(nativeWindowOf(shown));
        const auto at = shown.contentView() ? backend->screenPointOfView(*shown.contentView(), {0, 0}) : std::nullopt;
        if (!native || !at) return -1;
        int x = 0, y = 0;
        gdk_window_get_origin(native, &x, &y);
        return static_cast<int>(at->y) - y;
    };
    ASSERT_TRUE(runUntil([&] { return contentTop(*parent) > 0; })) << "the application's window shows no menu bar";
    ASSERT_TRUE(KXMusicSettingsWindowController::showMusicSettingsInWindow(parent.get(), context()));
    auto sheet = KXMusicSettingsWindowController::settingsWindowControllerInWindow(parent.get());
    ASSERT_TRUE(sheet);
    // Once the sheet shows its content (a menu bar would lie above it by then).
    ASSERT_TRUE(runUntilEvery(
        50ms,
        [&] {
            return sheetPixel(*sheet, {6, 6}) == kSheetBackground;
        },
        60s));
    keep("music-settings-sheet-in-application.png");
    EXPECT_EQ(contentTop(*sheet->window()), 0) << "the sheet carries a bar above its content";
    KXMusicSettingsWindowController::hideMusicSettingsForWindow(parent.get());
    parent->close();
    g_application_set_default(nullptr);
    g_object_unref(app);
}

// The walk of the Advanced Settings sheet, opened anew for each walk, with a
// screen reader reading the tree every 100 ms: every stop's action keys
// leave the keyboard somewhere (OK, Cancel and Escape end the sheet).
TEST_F(MusicSettingsGtkTest, TheKeyboardWalkOverTheSheetWithAScreenReader) {
    accessibletest::TreeWalker reader;
    ASSERT_TRUE(reader.start(100ms)) << "the reader never read";
    gtktest::XTestKeyboard keys;
    const auto sheetStart = [&]() -> GtkWindow* {
        if (const auto open = KXMusicSettingsWindowController::settingsWindowControllerInWindow(window.get()))
            open->close();
        if (!runUntil([&] { return !KXMusicSettingsWindowController::settingsWindowControllerInWindow(window.get()); }))
            return nullptr;
        if (!KXMusicSettingsWindowController::showMusicSettingsInWindow(window.get(), context())) return nullptr;
        const auto sheet = KXMusicSettingsWindowController::settingsWindowControllerInWindow(window.get());
        if (!sheet || !runUntil([&] { return gtk_widget_get_mapped(nativeWindowOf(*sheet->window())); }))
            return nullptr;
        auto* native = GTK_WINDOW(nativeWindowOf(*sheet->window()));
        gtk_window_set_focus(native, nullptr);
        focusWindow(keys, *sheet->window());
        platform::EventLoop::main().drain();
        return native;
    };
    focuswalk::expectTheKeyboardNeverGoesNowhere({"Advanced Settings sheet", sheetStart});
    EXPECT_TRUE(reader.readsMore(1)) << "the reader stopped";
    if (const auto open = KXMusicSettingsWindowController::settingsWindowControllerInWindow(window.get()))
        open->close();
}

}  // namespace
