#pragma once
// A private GDBus connection: the one way this program opens a D-Bus
// connection (the web process's channel to the UI process and the set-uid
// helper's minimal code aside). Code outside platform/ uses SystemdUnit,
// PolkitAuthority and the classes of platform/session, never GDBus.
//
// Guarantees:
// - The connection is private (never the process's shared bus), made
//   synchronously at the given address, and does not end the process when
//   the peer goes away.
// - open() answers the connection or an error (domain "platform.DBus",
//   kDBusUnreachable) whose message names the address; it never throws.
// - call() is synchronous, never throws and answers the reply or an error
//   (kDBusCallFailed) naming the method.
// - Safe to use from any thread (GDBus connections are); the object is
//   destroyed when its last owner lets it go, and the connection is closed
//   then.

#include <memory>
#include <string>

#include "platform/base/Expected.h"
#include "platform/dbus/BusAddress.h"
#include "platform/dbus/DBusError.h"

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GVariant GVariant;

namespace platform {

class BusConnection {
public:
    static Expected<std::shared_ptr<BusConnection>> open(const BusAddress& address);
    // The user's bus of KIND at the address the environment names
    // (BusAddress::fromEnvironment).
    static Expected<std::shared_ptr<BusConnection>> open(BusKind kind);
    ~BusConnection();
    BusConnection(const BusConnection&) = delete;
    BusConnection& operator=(const BusConnection&) = delete;

    GDBusConnection* get() const { return connection_; }
    bool peerToPeer() const { return peerToPeer_; }
    // DESTINATION as a call must name it: none on a peer-to-peer connection.
    const char* destination(const char* name) const { return peerToPeer_ ? nullptr : name; }

    // The reply (to unref), or an error; when the peer answered with a D-Bus
    // error, its name goes to *remoteError. PARAMETERS (floating or null) is
    // consumed; REPLY_TYPE null accepts any reply.
    Expected<GVariant*> call(const char* destination, const char* path, const char* interface, const char* method,
                             GVariant* parameters, const char* replyType, int timeoutMs,
                             std::string* remoteError = nullptr) const;

    // The unique name that owns NAME on the bus; "" on a peer-to-peer
    // connection; an error when the name has no owner.
    Expected<std::string> nameOwner(const char* name) const;

private:
    BusConnection(GDBusConnection* connection, bool peerToPeer) : connection_(connection), peerToPeer_(peerToPeer) {}
    GDBusConnection* connection_;
    bool peerToPeer_;
};

}  // namespace platform
