#include "platform/session/SessionBusName.h"

#include <gio/gio.h>
#include <unistd.h>

#include "platform/session/PrivateBus.h"

namespace platform {

namespace {

constexpr int kCallTimeoutMs = 2000;

}  // namespace

std::optional<SessionBusNameOwner> sessionBusNameOwner(const std::string& name) {
    if (name.empty() || !g_dbus_is_name(name.c_str()) || g_dbus_is_unique_name(name.c_str())) return std::nullopt;
    GDBusConnection* bus = openPrivateBus(BusKind::Session);
    if (!bus) return std::nullopt;
    // The bus daemon's record of the connection that owns NAME now.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetConnectionCredentials",
        g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(a{sv})"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr,
        nullptr);
    std::optional<SessionBusNameOwner> owner;
    if (reply) {
        GVariant* credentials = g_variant_get_child_value(reply, 0);
        guint32 uid = 0, pid = 0;
        if (g_variant_lookup(credentials, "UnixUserID", "u", &uid) && g_variant_lookup(credentials, "ProcessID", "u", &pid) &&
            pid > 0 && uid == static_cast<guint32>(::getuid()))
            owner = SessionBusNameOwner{static_cast<pid_t>(pid), static_cast<uid_t>(uid)};
        g_variant_unref(credentials);
        g_variant_unref(reply);
    }
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    return owner;
}

}  // namespace platform
