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

namespace {

using platform::ui::StatusMenuItem;

const char* const kWatcherXml =
    "<node><interface name='org.kde.StatusNotifierWatcher'>"
    "<method name='RegisterStatusNotifierItem'><arg type='s' direction='in'/></method>"
    "<method name='RegisterStatusNotifierHost'><arg type='s' direction='in'/></method>"
    "<property name='RegisteredStatusNotifierItems' type='as' access='read'/>"
    "<property name='IsStatusNotifierHostRegistered' type='b' access='read'/>"
    "<property name='ProtocolVersion' type='i' access='read'/>"
    "</interface></node>";

// The panel's side: takes registrations and remembers the item's bus name and path.
class StandInWatcher {
public:
    explicit StandInWatcher(const std::string& address) {
        connection_ = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        if (!connection_) return;
        info_ = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
        static const GDBusInterfaceVTable vtable = {&StandInWatcher::call, &StandInWatcher::property, nullptr, {}};
        registration_ = g_dbus_connection_register_object(connection_, "/StatusNotifierWatcher",
                                                          info_->interfaces[0], &vtable, this, nullptr, nullptr);
        GVariant* reply = g_dbus_connection_call_sync(
            connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 0u), nullptr, G_DBUS_CALL_FLAGS_NONE, 2000,
            nullptr, nullptr);
        if (reply) g_variant_unref(reply);
    }
    ~StandInWatcher() {
        if (!connection_) return;
        g_dbus_connection_unregister_object(connection_, registration_);
        g_dbus_node_info_unref(info_);
        g_dbus_connection_close_sync(connection_, nullptr, nullptr);
        g_object_unref(connection_);
    }
    GDBusConnection* connection() const { return connection_; }
    std::string itemName, itemPath;

private:
    static void call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                     GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<StandInWatcher*>(data);
        if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
            const gchar* service = nullptr;
            g_variant_get(parameters, "(&s)", &service);
            // The argument is the item's object path (or a bus name, then the path is the usual one).
            self->itemName = sender;
            self->itemPath = service && service[0] == '/' ? service : "/StatusNotifierItem";
        }
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }
    static GVariant* property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**,
                              gpointer) {
        if (g_strcmp0(name, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
        if (g_strcmp0(name, "ProtocolVersion") == 0) return g_variant_new_int32(0);
        return g_variant_new_strv(nullptr, 0);
    }

    GDBusConnection* connection_ = nullptr;
    GDBusNodeInfo* info_ = nullptr;
    guint registration_ = 0;
};

struct ExportedItem {
    std::string label;
    bool enabled = true;
    bool separator = false;
};

// The menu's top level as com.canonical.dbusmenu's GetLayout gives it.
std::vector<ExportedItem> exportedMenuNow(GDBusConnection* bus, const std::string& name, const std::string& menuPath) {
    std::vector<ExportedItem> out;
    GVariant* reply = g_dbus_connection_call_sync(bus, name.c_str(), menuPath.c_str(), "com.canonical.dbusmenu",
                                                  "GetLayout", g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)),
                                                  G_VARIANT_TYPE("(u(ia{sv}av))"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
                                                  nullptr);
    if (!reply) return out;
    GVariant* layout = g_variant_get_child_value(reply, 1);
    GVariant* children = g_variant_get_child_value(layout, 2);
    for (gsize i = 0; i < g_variant_n_children(children); ++i) {
        GVariant* boxed = g_variant_get_child_value(children, i);
        GVariant* child = g_variant_get_variant(boxed);
        GVariant* properties = g_variant_get_child_value(child, 1);
        ExportedItem item;
        const gchar* text = nullptr;
        if (g_variant_lookup(properties, "label", "&s", &text)) item.label = text;
        gboolean enabled = TRUE;
        if (g_variant_lookup(properties, "enabled", "b", &enabled)) item.enabled = enabled;
        if (g_variant_lookup(properties, "type", "&s", &text)) item.separator = g_strcmp0(text, "separator") == 0;
        out.push_back(item);
        g_variant_unref(properties);
        g_variant_unref(child);
        g_variant_unref(boxed);
    }
    g_variant_unref(children);
    g_variant_unref(layout);
    g_variant_unref(reply);
    return out;
}

std::string itemPropertyNow(GDBusConnection* bus, const std::string& name, const std::string& path, const char* property) {
    GVariant* reply = g_dbus_connection_call_sync(bus, name.c_str(), path.c_str(), "org.freedesktop.DBus.Properties",
                                                  "Get", g_variant_new("(ss)", "org.kde.StatusNotifierItem", property),
                                                  G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (!reply) return {};
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    std::string out = g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) || g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH)
                          ? g_variant_get_string(value, nullptr)
                          : "";
    g_variant_unref(value);
    g_variant_unref(reply);
    return out;
}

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

std::vector<ExportedItem> exportedMenu(GDBusConnection* bus, const std::string& name, const std::string& path) {
    return offMain([&] { return exportedMenuNow(bus, name, path); });
}

std::string itemProperty(GDBusConnection* bus, const std::string& name, const std::string& path, const char* property) {
    return offMain([&] { return itemPropertyNow(bus, name, path, property); });
}

// A private session bus for the whole program, before GTK or GIO look for one.
GTestDBus* privateBus() {
    static GTestDBus* bus = [] {
        // Its set-up also clears the display: keep ours.
        const char* display = std::getenv("DISPLAY");
        const std::string saved = display ? display : "";
        GTestDBus* b = g_test_dbus_new(G_TEST_DBUS_NONE);
        g_test_dbus_up(b);
        if (!saved.empty()) setenv("DISPLAY", saved.c_str(), 1);
        return b;
    }();
    return bus;
}

class GtkStatusItemTest : public gtktest::GtkTest {
protected:
    void SetUp() override {
        address = g_test_dbus_get_bus_address(privateBus()) ? g_test_dbus_get_bus_address(privateBus()) : "";
        if (address.empty()) GTEST_SKIP() << "dbus-daemon is not available";
        GtkTest::SetUp();
    }
    std::string address;
};

TEST_F(GtkStatusItemTest, ThePanelReadsTheMenuOverDBusAndTheMenuShows) {
    StandInWatcher watcher(address);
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
    ASSERT_TRUE(runUntil([&] { return !watcher.itemName.empty(); }, std::chrono::seconds(10)))
        << "the indicator never registered with the watcher";
    const std::string menuPath = itemProperty(watcher.connection(), watcher.itemName, watcher.itemPath, "Menu");
    ASSERT_FALSE(menuPath.empty()) << watcher.itemName << " " << watcher.itemPath;
    EXPECT_EQ(itemProperty(watcher.connection(), watcher.itemName, watcher.itemPath, "IconName"),
              "menubaricon_connected-symbolic");
    EXPECT_EQ(itemProperty(watcher.connection(), watcher.itemName, watcher.itemPath, "Title"), "Korvex Rodeduz");

    auto read = [&] {
        std::vector<ExportedItem> menu;
        // The exported menu follows the GTK menu on a later pass of the loop.
        runUntil([&] { return !(menu = exportedMenu(watcher.connection(), watcher.itemName, menuPath)).empty(); });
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
        auto m = exportedMenu(watcher.connection(), watcher.itemName, menuPath);
        return m.size() == 5 && m[0].label == "Native BLE" && !m[3].enabled && m[4].enabled;
    }));
    item->setIcon("menubaricon_alert-symbolic", "");
    ASSERT_TRUE(runUntil([&] {
        return itemProperty(watcher.connection(), watcher.itemName, watcher.itemPath, "IconName") ==
               "menubaricon_alert-symbolic";
    }));

    // The menu as a person sees it, popped up on the display.
    GtkWidget* anchor = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // Far from where the other window tests on this display draw.
    gtk_window_move(GTK_WINDOW(anchor), 1000, 600);
    gtk_window_set_default_size(GTK_WINDOW(anchor), 10, 10);
    gtk_widget_show_all(anchor);
    ASSERT_TRUE(runUntil([&] { return gtk_widget_get_mapped(anchor); }));
    gtk_menu_popup_at_widget(GTK_MENU(item->gtkMenu()), anchor, GDK_GRAVITY_SOUTH_WEST, GDK_GRAVITY_NORTH_WEST, nullptr);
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
