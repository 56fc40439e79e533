/*
 * Poses as the tray's watcher on a given bus and then questions the item that registers. The
 * constructor exports the watcher object and asks for its well-known name; a registration reaches
 * onCall() through the main loop, which stores the sender and object path in the panel. The menu,
 * property and click calls are addressed with those fields and give an empty or false answer until
 * a registration has filled in the name. They block their thread while waiting for the item.
 */
#include "tests/support/StatusNotifierPanel.h"

#include <gio/gio.h>

#include "tests/support/SessionBus.h"

namespace testsupport {

namespace {

// GDBus checks incoming calls against this description before the handlers run, so onCall() can
// unpack its single string unchecked. A method or property added here needs its answer in the
// handlers below.
const char* const kWatcherXml =
    "<node><interface name='org.kde.StatusNotifierWatcher'>"
    "<method name='RegisterStatusNotifierItem'><arg type='s' direction='in'/></method>"
    "<method name='RegisterStatusNotifierHost'><arg type='s' direction='in'/></method>"
    "<property name='RegisteredStatusNotifierItems' type='as' access='read'/>"
    "<property name='IsStatusNotifierHostRegistered' type='b' access='read'/>"
    "<property name='ProtocolVersion' type='i' access='read'/>"
    "</interface></node>";

constexpr int kCallTimeoutMs = 20000;

// Both methods declare no result, so they share the empty reply at the end. Registering a host
// changes nothing, and a later item replaces an earlier one.
void onCall(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
            GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<StatusNotifierPanel*>(data);
    if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
        const gchar* service = nullptr;
        g_variant_get(parameters, "(&s)", &service);
        // The argument is the item's object path, or a bus name with the usual path.
        self->itemName = sender;
        // An argument of "/Foo/Item" is kept as the path, while "org.example.Item" gives
        // "/StatusNotifierItem". The bus name is the caller's own unique name in both cases.
        // SERVICE points into PARAMETERS, so the assignment has to copy it.
        self->itemPath = service && service[0] == '/' ? service : "/StatusNotifierItem";
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* onProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**,
                     gpointer) {
    if (g_strcmp0(name, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
    if (g_strcmp0(name, "ProtocolVersion") == 0) return g_variant_new_int32(0);
    // What remains is RegisteredStatusNotifierItems, which reads as an empty list even after an
    // item has registered.
    return g_variant_new_strv(nullptr, 0);
}

}  // namespace

StatusNotifierPanel::StatusNotifierPanel(const std::string& busAddress) {
    connection_ = connectToBus(busAddress);
    if (!connection_) return;
    info_ = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
    static const GDBusInterfaceVTable vtable = {&onCall, &onProperty, nullptr, {}};
    // The object is exported before the name is requested, so an item that reacts to the name
    // appearing finds something to call. The handlers get this panel as a raw pointer, so it must
    // stay at one address until it is unregistered.
    registration_ = g_dbus_connection_register_object(connection_, "/StatusNotifierWatcher", info_->interfaces[0],
                                                      &vtable, this, nullptr, nullptr);
    GVariant* reply = g_dbus_connection_call_sync(connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "RequestName",
                                                  g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 0u), nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr);
    if (reply) g_variant_unref(reply);
}

StatusNotifierPanel::~StatusNotifierPanel() {
    if (!connection_) return;
    // Unregistering comes first, while the connection still exists, as the registration holds a
    // pointer to this object.
    g_dbus_connection_unregister_object(connection_, registration_);
    g_dbus_node_info_unref(info_);
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
}

std::vector<StatusNotifierPanel::MenuEntry> StatusNotifierPanel::menuNow(const std::string& menuPath) const {
    std::vector<MenuEntry> out;
    if (!connection_ || itemName.empty()) return out;
    // Parent 0 is the menu's root, depth -1 asks for all levels, and the empty list asks for all
    // properties. The reply holds a revision and then the root as id, properties and children;
    // just the root's direct children are read below.
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, itemName.c_str(), menuPath.c_str(), "com.canonical.dbusmenu", "GetLayout",
        g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)), G_VARIANT_TYPE("(u(ia{sv}av))"),
        G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr);
    if (!reply) return out;
    GVariant* layout = g_variant_get_child_value(reply, 1);
    GVariant* children = g_variant_get_child_value(layout, 2);
    for (gsize i = 0; i < g_variant_n_children(children); ++i) {
        // Children travel as an array of variants, so each must be unboxed before its fields can
        // be reached. Every step returns a reference of its own, which is dropped at the end of
        // the round.
        GVariant* boxed = g_variant_get_child_value(children, i);
        GVariant* child = g_variant_get_variant(boxed);
        GVariant* properties = g_variant_get_child_value(child, 1);
        MenuEntry entry;
        gint32 id = 0;
        g_variant_get_child(child, 0, "i", &id);
        entry.id = id;
        const gchar* text = nullptr;
        // A failed lookup leaves the entry's default in place, which matters because a menu may
        // omit properties that have their default value. An entry holding just "type" =
        // "separator" comes out with an empty label, enabled and marked as a separator. The text
        // is borrowed from the properties, so it is copied or compared before they are released.
        if (g_variant_lookup(properties, "label", "&s", &text)) entry.label = text;
        gboolean enabled = TRUE;
        if (g_variant_lookup(properties, "enabled", "b", &enabled)) entry.enabled = enabled;
        if (g_variant_lookup(properties, "type", "&s", &text)) entry.separator = g_strcmp0(text, "separator") == 0;
        out.push_back(entry);
        g_variant_unref(properties);
        g_variant_unref(child);
        g_variant_unref(boxed);
    }
    g_variant_unref(children);
    g_variant_unref(layout);
    g_variant_unref(reply);
    return out;
}

std::string StatusNotifierPanel::itemPropertyNow(const char* property) const {
    if (!connection_ || itemName.empty()) return {};
    GVariant* reply =
        g_dbus_connection_call_sync(connection_, itemName.c_str(), itemPath.c_str(), "org.freedesktop.DBus.Properties",
                                    "Get", g_variant_new("(ss)", "org.kde.StatusNotifierItem", property),
                                    G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr);
    if (!reply) return {};
    GVariant* value = nullptr;
    // Unpacking "v" gives a new reference to the inner value, released apart from the reply.
    // Object paths are let through beside strings, and a value of another type yields "".
    g_variant_get(reply, "(v)", &value);
    std::string out =
        g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) || g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH)
            ? g_variant_get_string(value, nullptr)
            : "";
    g_variant_unref(value);
    g_variant_unref(reply);
    return out;
}

bool StatusNotifierPanel::clickNow(const std::string& menuPath, int id) const {
    if (!connection_ || itemName.empty()) return false;
    // The arguments are the entry's id, the event's name, its data (an unused 0 here) and a
    // timestamp. A reply without an error is all that counts as success; it does not show that the
    // entry's action has run.
    GVariant* reply =
        g_dbus_connection_call_sync(connection_, itemName.c_str(), menuPath.c_str(), "com.canonical.dbusmenu", "Event",
                                    g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u), nullptr,
                                    G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr);
    if (!reply) return false;
    g_variant_unref(reply);
    return true;
}

}  // namespace testsupport
