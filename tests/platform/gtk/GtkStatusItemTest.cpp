// The status item as the panel sees it: a stand-in StatusNotifierWatcher on a
// private session bus takes the item's registration, and the test reads the
// exported menu over D-Bus (com.canonical.dbusmenu) as a panel would. Then
// the GTK menu is popped up on the virtual display and kept as a screenshot.

#include "platform/gtk/GtkStatusItem.h"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <string>
#include <vector>

#include "platform/base/EventLoop.h"
#include "tests/platform/gtk/GtkTestFixture.h"
#include "tests/support/StatusNotifierPanel.h"
#include "tests/support/SessionBus.h"

namespace {

using platform::ui::StatusMenuItem;

using testsupport::StatusNotifierPanel;

// The item answers on this process's main loop: a call the panel makes is
// made from another thread while the loop runs.
template <class F>
auto offMain(F call) -> decltype(call()) {
    std::atomic<bool> done{false};
    decltype(call()) result{};
    std::thread caller([&] {
        result = call();
        done = true;
    });
    platform::EventLoop::main().runUntil([&] { return done.load(); }, std::chrono::seconds(20));
    caller.join();
    return result;
}

std::vector<StatusNotifierPanel::MenuEntry> exportedMenu(const StatusNotifierPanel& panel, const std::string& path) {
    return offMain([&] { return panel.menuNow(path); });
}

std::string itemProperty(const StatusNotifierPanel& panel, const char* property) {
    return offMain([&] { return panel.itemPropertyNow(property); });
}

class GtkStatusItemTest : public gtktest::GtkTest {
protected:
    void SetUp() override {
        // A private session bus for the whole program, before GTK or GIO look for one.
        address = testsupport::privateSessionBus();
        if (address.empty()) GTEST_SKIP() << "dbus-daemon is not available";
        GtkTest::SetUp();
    }
    std::string address;
};

TEST_F(GtkStatusItemTest, ThePanelReadsTheMenuOverDBusAndTheMenuShows) {
    StatusNotifierPanel watcher(address);
    ASSERT_NE(watcher.connection(), nullptr);
    auto item = std::make_shared<platform::ui::gtk::GtkStatusItem>("com.korvex.VelmoraMenubar");
    item->setIconThemePath(std::string(std::getenv("VELMORA_SOURCE_DIR")) +
                           "/desktop/VelmoraClient/VelmoraMenubar/Resources/icons");
    item->setIcon("menubaricon_connected-symbolic", "");
    item->setToolTip("Korvex Rodeduz");
    int chosen = 0;
    item->setMenu({{0, "Wireless Sync Dongle Connected", false, false, nullptr},
                   {7, "2 Dravos Connected", false, false, nullptr},
                   {-1, "", true, true, nullptr},
                   {5, "Sync Now", true, false, [&] { ++chosen; }},
                   {6, "Open Korvex Rodeduz", false, false, nullptr}});
    ASSERT_TRUE(runUntil([&] { return !watcher.itemName.empty(); }, std::chrono::seconds(60)))
        << "the indicator never registered with the watcher";
    const std::string menuPath = itemProperty(watcher, "Menu");
    ASSERT_FALSE(menuPath.empty()) << watcher.itemName << " " << watcher.itemPath;
    EXPECT_EQ(itemProperty(watcher, "IconName"), "menubaricon_connected-symbolic");
    EXPECT_EQ(itemProperty(watcher, "Title"), "Korvex Rodeduz");

    auto read = [&] {
        std::vector<StatusNotifierPanel::MenuEntry> menu;
        // The exported menu follows the GTK menu on a later pass of the loop.
        runUntil([&] { return !(menu = exportedMenu(watcher, menuPath)).empty(); });
        return menu;
    };
    auto menu = read();
    ASSERT_EQ(menu.size(), 5u);
    EXPECT_EQ(menu[0].label, "Wireless Sync Dongle Connected");
    EXPECT_FALSE(menu[0].enabled);
    EXPECT_EQ(menu[1].label, "2 Dravos Connected");
    EXPECT_TRUE(menu[2].separator);
    EXPECT_EQ(menu[3].label, "Sync Now");
    EXPECT_TRUE(menu[3].enabled);
    EXPECT_FALSE(menu[4].enabled);

    // A change of state, same shape: updated in place.
    item->setMenu({{0, "Native BLE", false, false, nullptr},
                   {7, "Dravo Connected", false, false, nullptr},
                   {-1, "", true, true, nullptr},
                   {5, "Syncing Dravo...", false, false, nullptr},
                   {6, "Open Korvex Rodeduz", true, false, nullptr}});
    ASSERT_TRUE(runUntil([&] {
        auto m = exportedMenu(watcher, menuPath);
        return m.size() == 5 && m[0].label == "Native BLE" && !m[3].enabled && m[4].enabled;
    }));
    item->setIcon("menubaricon_alert-symbolic", "");
    ASSERT_TRUE(runUntil([&] { return itemProperty(watcher, "IconName") == "menubaricon_alert-symbolic"; }));

    // The menu as a person sees it, popped up on the display.
    GtkWidget* anchor = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // Far from where the other window tests on this display draw.
    gtk_window_move(GTK_WINDOW(anchor), 1000, 600);
    gtk_window_set_default_size(GTK_WINDOW(anchor), 10, 10);
    gtk_widget_show_all(anchor);
    ASSERT_TRUE(runUntil([&] { return gtk_widget_get_mapped(anchor); }));
    gtk_menu_popup_at_widget(GTK_MENU(item->gtkMenu()), anchor, GDK_GRAVITY_SOUTH_WEST, GDK_GRAVITY_NORTH_WEST,
                             nullptr);
    ASSERT_TRUE(runUntil([&] { return gtk_widget_get_mapped(item->gtkMenu()); }));
    platform::EventLoop::main().runFor(std::chrono::milliseconds(300));
    GdkPixbuf* shot = keepScreenshot("menubar-status-menu.png");
    EXPECT_NE(shot, nullptr);
    if (shot) g_object_unref(shot);
    gtk_menu_popdown(GTK_MENU(item->gtkMenu()));
    gtk_widget_destroy(anchor);
    item.reset();
}

}  // namespace
