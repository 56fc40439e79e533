/*
 * Reads the current Wi-Fi name from NetworkManager by walking its objects: manager, active
 * connections, their devices, the device's access point, and that access point's Ssid. Each hop is
 * a separate blocking property call, and a property that fails or has the wrong type counts as
 * absent, so the walk moves on. Beside this, the constructor subscribes to signals that just say
 * something may have changed; the callback carries no name, and the caller asks ssid() again. Both
 * sides share the one connection in State, which is null when the bus could not be opened.
 */
#include "platform/session/WifiNetworkMonitor.h"

#include <gio/gio.h>

#include <vector>

#include "platform/dbus/BusConnection.h"

namespace platform {

namespace {

constexpr const char* kManagerPath = "/org/freedesktop/NetworkManager";
constexpr const char* kActiveInterface = "org.freedesktop.NetworkManager.Connection.Active";
constexpr const char* kWirelessInterface = "org.freedesktop.NetworkManager.Device.Wireless";
constexpr const char* kAccessPointInterface = "org.freedesktop.NetworkManager.AccessPoint";
constexpr const char* kWirelessType = "802-11-wireless";
// Bounds each call on its own, not a whole ssid(), which makes several calls one after another.
constexpr int kTimeoutMs = 2000;
constexpr size_t kMaxPaths = 16;  // active connections, devices: a bound on what one answer makes us ask

// PROPERTY of INTERFACE at PATH, unwrapped (to unref), or null.
GVariant* property(const BusConnection& bus, const char* path, const char* interface, const char* name) {
    auto reply = bus.call(bus.destination(WifiNetworkMonitor::kServiceName), path, "org.freedesktop.DBus.Properties",
                          "Get", g_variant_new("(ss)", interface, name), "(v)", kTimeoutMs);
    if (!reply) return nullptr;
    GVariant* value = nullptr;
    // "v" unwraps the variant and gives a reference of its own, so the value outlives the reply
    // and the caller must unref it.
    g_variant_get(*reply, "(v)", &value);
    g_variant_unref(*reply);
    return value;
}

// A property of TYPE (a string or an object path) as text; "" otherwise.
std::string stringProperty(const BusConnection& bus, const char* path, const char* interface, const char* name,
                           const GVariantType* type = G_VARIANT_TYPE_STRING) {
    GVariant* value = property(bus, path, interface, name);
    std::string result;
    // The type is checked first because g_variant_get_string accepts only string-like values; the
    // text is copied before the value is released.
    if (value && g_variant_is_of_type(value, type)) result = g_variant_get_string(value, nullptr);
    if (value) g_variant_unref(value);
    return result;
}

// An object path property; "" also for "/" (none).
std::string objectPath(const BusConnection& bus, const char* path, const char* interface, const char* name) {
    std::string result = stringProperty(bus, path, interface, name, G_VARIANT_TYPE_OBJECT_PATH);
    return result == "/" ? std::string() : result;
}

// An array of object paths, without "/" entries. The bound applies before that filter: of 20
// entries the first 16 are looked at, and a "/" among them still uses up a place. A missing or
// differently typed property gives an empty list.
std::vector<std::string> objectPaths(const BusConnection& bus, const char* path, const char* interface,
                                     const char* name) {
    GVariant* value = property(bus, path, interface, name);
    std::vector<std::string> result;
    if (value && g_variant_is_of_type(value, G_VARIANT_TYPE("ao"))) {
        const size_t count = std::min(g_variant_n_children(value), kMaxPaths);
        for (size_t i = 0; i < count; ++i) {
            const gchar* item = nullptr;
            g_variant_get_child(value, i, "&o", &item);
            if (g_strcmp0(item, "/") != 0) result.emplace_back(item);
        }
    }
    if (value) g_variant_unref(value);
    return result;
}

// The access point's name: at most kMaxSsidBytes, valid UTF-8.
std::string ssidOf(const BusConnection& bus, const std::string& accessPoint) {
    GVariant* value = property(bus, accessPoint.c_str(), kAccessPointInterface, "Ssid");
    std::string bytes;
    if (value && g_variant_is_of_type(value, G_VARIANT_TYPE_BYTESTRING)) {
        gsize size = 0;
        const auto* data = static_cast<const char*>(g_variant_get_fixed_array(value, &size, 1));
        // An SSID is raw bytes with no promised encoding. The cut comes first and the repair after
        // it, so a multi-byte character split at byte 32 is replaced below instead of leaving
        // broken UTF-8.
        bytes.assign(data, std::min(size, WifiNetworkMonitor::kMaxSsidBytes));
    }
    if (value) g_variant_unref(value);
    gchar* valid = g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size()));
    std::string result(valid);
    g_free(valid);
    return result;
}

// The first wireless connection's network name among CONNECTIONS.
std::optional<std::string> wirelessName(const BusConnection& bus, const std::vector<std::string>& connections) {
    for (const auto& connection : connections) {
        // A connection of another type costs this one call; its devices are not asked for.
        if (stringProperty(bus, connection.c_str(), kActiveInterface, "Type") != kWirelessType) continue;
        for (const auto& device : objectPaths(bus, connection.c_str(), kActiveInterface, "Devices")) {
            const std::string accessPoint = objectPath(bus, device.c_str(), kWirelessInterface, "ActiveAccessPoint");
            // A device without an access point, or one whose name is empty, does not end the
            // search: the next device is tried, then the next connection.
            if (accessPoint.empty()) continue;
            std::string name = ssidOf(bus, accessPoint);
            if (!name.empty()) return name;
        }
    }
    return std::nullopt;
}

}  // namespace

struct WifiNetworkMonitor::State {
    std::function<void()> changed;
    std::shared_ptr<BusConnection> connection;
    guint propertiesSubscription = 0, ownerSubscription = 0;
    Expected<void> status;

    static void onSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                         gpointer data) {
        auto* self = static_cast<State*>(data);
        // The signal's contents are not looked at, so both subscriptions can share this handler.
        if (self->changed) self->changed();
    }
};

WifiNetworkMonitor::WifiNetworkMonitor(std::function<void()> changed) : state_(std::make_unique<State>()) {
    state_->changed = std::move(changed);
    auto bus = BusConnection::open(BusKind::System);
    if (!bus) {
        state_->status = bus.error();
        return;
    }
    state_->connection = std::move(*bus);
    GDBusConnection* c = state_->connection->get();
    // Neither object path nor first argument is filtered, because connections, devices and access
    // points each announce changes from paths of their own.
    state_->propertiesSubscription = g_dbus_connection_signal_subscribe(
        c, state_->connection->destination(kServiceName), "org.freedesktop.DBus.Properties", "PropertiesChanged",
        nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &State::onSignal, state_.get(), nullptr);
    // NameOwnerChanged and GetId belong to the bus daemon, which a peer-to-peer connection does
    // not have. The filter on the first argument limits the signal to NetworkManager's own name,
    // so its start and stop are reported.
    if (!state_->connection->peerToPeer())
        state_->ownerSubscription = g_dbus_connection_signal_subscribe(
            c, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged", "/org/freedesktop/DBus",
            kServiceName, G_DBUS_SIGNAL_FLAGS_NONE, &State::onSignal, state_.get(), nullptr);
    // The subscriptions' match rules reach the bus before this round trip's
    // answer: a change announced after the constructor returns is heard.
    if (!state_->connection->peerToPeer())
        if (GVariant* id = g_dbus_connection_call_sync(c, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                       "org.freedesktop.DBus", "GetId", nullptr, G_VARIANT_TYPE("(s)"),
                                                       G_DBUS_CALL_FLAGS_NONE, kTimeoutMs, nullptr, nullptr))
            g_variant_unref(id);
}

WifiNetworkMonitor::~WifiNetworkMonitor() {
    // The connection is null when the bus could not be opened; otherwise both subscriptions end
    // before State, whose raw pointer they hold, is freed.
    if (!state_->connection) return;
    for (guint id : {state_->propertiesSubscription, state_->ownerSubscription})
        if (id) g_dbus_connection_signal_unsubscribe(state_->connection->get(), id);
}

Expected<void> WifiNetworkMonitor::listening() const { return state_->status; }

Expected<std::optional<std::string>> WifiNetworkMonitor::ssid() const {
    // An error is stored in status exactly when the connection is missing, so error() is valid
    // here.
    if (!state_->connection) return state_->status.error();
    const BusConnection& bus = *state_->connection;
    // Without an owner the answer is an empty optional, a success that means no network name.
    if (!bus.peerToPeer() && !bus.nameOwner(kServiceName)) return std::optional<std::string>();
    std::vector<std::string> connections;
    // The manager's interface has the same name as its bus name, so kServiceName serves here as
    // the interface.
    if (auto primary = objectPath(bus, kManagerPath, kServiceName, "PrimaryConnection"); !primary.empty())
        connections.push_back(primary);
    // The primary connection usually appears in this list too and is skipped the second time:
    // primary /a with active /b, /a gives /a, /b. Without a primary the comparison is with "",
    // which objectPaths() does not return, so the list is taken whole.
    for (auto& active : objectPaths(bus, kManagerPath, kServiceName, "ActiveConnections"))
        if (active != (connections.empty() ? std::string() : connections.front())) connections.push_back(active);
    return wirelessName(bus, connections);
}

}  // namespace platform
