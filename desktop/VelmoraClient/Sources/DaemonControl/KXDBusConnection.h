#pragma once
// A private D-Bus connection at a fixed address, for the service controller
// and the privileged tool. Never reads the environment: the system bus is
// reached at its well-known socket, a test bus only at an address the caller
// names.

#include <string>

typedef struct _GDBusConnection GDBusConnection;

// A new connection (unref with g_object_unref), or nullptr with *error set.
// PEER_TO_PEER connects directly to a server instead of a bus daemon.
GDBusConnection* KXOpenDBusConnection(const std::string& address, bool peerToPeer, std::string* error);
