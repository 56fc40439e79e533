#pragma once
// A private connection to this session's own message bus, for the classes
// of platform/session.
//
// Guarantees: the bus is the one GLib finds for its kind (which honours
// DBUS_SESSION_BUS_ADDRESS and DBUS_SYSTEM_BUS_ADDRESS); the connection is
// made synchronously, is never the process's shared one, and does not end
// the process when the bus goes away. Null when no bus can be reached. The
// caller closes and unrefs it.

typedef struct _GDBusConnection GDBusConnection;

namespace platform {

enum class BusKind { Session, System };

GDBusConnection* openPrivateBus(BusKind kind);

}  // namespace platform
