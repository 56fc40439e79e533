/*
 * Asks the bus daemon for the owner's user and process ids in one GetConnectionCredentials call,
 * so both describe the same connection; a step that fails gives an empty result.
 */
#include "platform/session/SessionBusName.h"

#include <gio/gio.h>
#include <unistd.h>

#include "platform/dbus/BusConnection.h"

namespace platform {

namespace {

constexpr int kCallTimeoutMs = 2000;

}  // namespace

std::optional<SessionBusNameOwner> sessionBusNameOwner(const std::string& name) {
    // A unique name such as ":1.42" is refused along with malformed ones, since the question is
    // who holds a well-known name.
    if (name.empty() || !g_dbus_is_name(name.c_str()) || g_dbus_is_unique_name(name.c_str())) return std::nullopt;
    const auto bus = BusConnection::open(BusKind::Session);
    if (!bus) return std::nullopt;
    // The bus daemon's record of the connection that owns NAME now.
    const auto reply =
        (*bus)->call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                     "GetConnectionCredentials", g_variant_new("(s)", name.c_str()), "(a{sv})", kCallTimeoutMs);
    if (!reply) return std::nullopt;
    std::optional<SessionBusNameOwner> owner;
    GVariant* credentials = g_variant_get_child_value(*reply, 0);
    guint32 uid = 0, pid = 0;
    // Both ids must be present. With getuid() at 1000, an owner with uid 1001 leaves the result
    // empty, and so does a pid of 0.
    if (g_variant_lookup(credentials, "UnixUserID", "u", &uid) &&
        g_variant_lookup(credentials, "ProcessID", "u", &pid) && pid > 0 && uid == static_cast<guint32>(::getuid()))
        owner = SessionBusNameOwner{static_cast<pid_t>(pid), static_cast<uid_t>(uid)};
    g_variant_unref(credentials);
    g_variant_unref(*reply);
    return owner;
}

}  // namespace platform
