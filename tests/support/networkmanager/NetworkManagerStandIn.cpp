/*
 * Serves a small, fixed tree of D-Bus objects whose property values depend on one piece of state,
 * ssid_. start() exports the objects and requests the bus name on thread_; property reads then
 * arrive there through getProperty() and end in propertyValue(). setNetwork() stores the new state
 * under mutex_ and has thread_ send the signal, so it needs a start() that succeeded.
 */
#include "tests/support/networkmanager/NetworkManagerStandIn.h"

#include <gio/gio.h>

#include <future>

#include "tests/support/SessionBus.h"

namespace testsupport {

namespace {

constexpr const char* kManager = "/org/freedesktop/NetworkManager";
constexpr const char* kActive = "/org/freedesktop/NetworkManager/ActiveConnection/1";
constexpr const char* kDevice = "/org/freedesktop/NetworkManager/Devices/1";
constexpr const char* kAccessPoint = "/org/freedesktop/NetworkManager/AccessPoint/1";

struct Object {
    const char* path;
    const char* xml;
};

// registrations_ has one slot for each of these four entries, so a fifth needs a larger array.
// start() exports just the first interface in each XML text.
const Object kObjects[] = {
    {kManager,
     "<node><interface name='org.freedesktop.NetworkManager'>"
     "<property name='PrimaryConnection' type='o' access='read'/>"
     "<property name='ActiveConnections' type='ao' access='read'/></interface></node>"},
    {kActive,
     "<node><interface name='org.freedesktop.NetworkManager.Connection.Active'>"
     "<property name='Type' type='s' access='read'/>"
     "<property name='Devices' type='ao' access='read'/></interface></node>"},
    {kDevice,
     "<node><interface name='org.freedesktop.NetworkManager.Device.Wireless'>"
     "<property name='ActiveAccessPoint' type='o' access='read'/></interface></node>"},
    {kAccessPoint,
     "<node><interface name='org.freedesktop.NetworkManager.AccessPoint'>"
     "<property name='Ssid' type='ay' access='read'/></interface></node>"},
};

GVariant* getProperty(GDBusConnection*, const gchar*, const gchar* path, const gchar*, const gchar* name, GError**,
                      gpointer data) {
    return static_cast<NetworkManagerStandIn*>(data)->propertyValue(path, name);
}

GVariant* paths(std::initializer_list<const char*> items) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("ao"));
    for (const char* item : items) g_variant_builder_add(&builder, "o", item);
    return g_variant_builder_end(&builder);
}

}  // namespace

NetworkManagerStandIn::NetworkManagerStandIn() : thread_("networkmanager") {}

NetworkManagerStandIn::~NetworkManagerStandIn() {
    if (!connection_) return;
    // The job uses members through this, so it has to be done before the destructor returns;
    // stop() comes after it for that reason.
    thread_.post([this] {
        for (unsigned id : registrations_) g_dbus_connection_unregister_object(connection_, id);
        g_dbus_connection_close_sync(connection_, nullptr, nullptr);
        g_object_unref(connection_);
    });
    thread_.stop();
}

bool NetworkManagerStandIn::start(const std::string& address) {
    std::promise<bool> started;
    // Capturing the locals by reference works because start() blocks on the future until the job
    // has set it. Each way out of the job therefore has to set it exactly once, or start() would
    // hang or the promise would throw.
    thread_.post([&] {
        connection_ = connectToBus(address);
        if (!connection_) return started.set_value(false);
        // The objects declare no methods and only readable properties, so the read callback is the
        // one entry needed.
        static const GDBusInterfaceVTable vtable = {nullptr, &getProperty, nullptr, {}};
        for (size_t i = 0; i < std::size(kObjects); ++i) {
            GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kObjects[i].xml, nullptr);
            registrations_[i] = g_dbus_connection_register_object(connection_, kObjects[i].path, info->interfaces[0],
                                                                  &vtable, this, nullptr, nullptr);
            g_dbus_node_info_unref(info);
        }
        GVariant* reply = g_dbus_connection_call_sync(connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus", "RequestName",
                                                      g_variant_new("(su)", "org.freedesktop.NetworkManager", 0u),
                                                      nullptr, G_DBUS_CALL_FLAGS_NONE, 20000, nullptr, nullptr);
        if (reply) g_variant_unref(reply);
        started.set_value(reply != nullptr);
    });
    return started.get_future().get();
}

// Property names differ between the four objects, so the name picks the answer. After
// setNetwork("Cafe"), Type is "802-11-wireless", ActiveAccessPoint is kAccessPoint and Ssid is the
// four bytes 43 61 66 65 (hex). With no SSID, Type is "802-3-ethernet" and ActiveAccessPoint is
// "/", the path that stands for no object.
GVariant* NetworkManagerStandIn::propertyValue(const std::string& path, const std::string& name) {
    std::lock_guard lock(mutex_);
    if (name == "PrimaryConnection") return g_variant_new_object_path(kActive);
    if (name == "ActiveConnections") return paths({kActive});
    if (name == "Type") return g_variant_new_string(ssid_ ? "802-11-wireless" : "802-3-ethernet");
    if (name == "Devices") return paths({kDevice});
    if (name == "ActiveAccessPoint") return g_variant_new_object_path(ssid_ ? kAccessPoint : "/");
    if (name == "Ssid" && path == kAccessPoint) {
        const std::string bytes = ssid_.value_or("");
        // GLib copies the bytes, so the local string may go. They travel as an array because an
        // SSID need not be valid UTF-8.
        return g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, bytes.data(), bytes.size(), 1);
    }
    return nullptr;
}

void NetworkManagerStandIn::setNetwork(std::optional<std::string> ssid) {
    {
        // The lock ends before the wait below: a property read on thread_ may be waiting for it,
        // and the posted job could then not run. Storing first also means that a client which
        // reads again on the signal gets the new values.
        std::lock_guard lock(mutex_);
        ssid_ = std::move(ssid);
    }
    std::promise<void> done;
    thread_.post([&] {
        announce();
        done.set_value();
    });
    done.get_future().get();
}

void NetworkManagerStandIn::announce() {
    GVariantBuilder changed;
    g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
    // The path is the same each time. The new type and SSID are not in the signal, so a client
    // learns them by reading the properties again.
    g_variant_builder_add(&changed, "{sv}", "ActiveConnections", paths({kActive}));
    g_dbus_connection_emit_signal(
        connection_, nullptr, kManager, "org.freedesktop.DBus.Properties", "PropertiesChanged",
        g_variant_new("(sa{sv}as)", "org.freedesktop.NetworkManager", &changed, nullptr), nullptr);
    g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
}

}  // namespace testsupport
