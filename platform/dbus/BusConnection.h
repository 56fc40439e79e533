#pragma once
// A private GDBus connection, for the classes of platform/dbus only (code
// outside this folder uses SystemdUnit and PolkitAuthority, never GDBus).
//
// Guarantees:
// - The connection is private (never the process's shared bus), made
//   synchronously at the given address, and does not end the process when
//   the peer goes away.
// - call() is synchronous, never throws and answers nullptr on any failure,
//   with the error text in *error.
// - Safe to use from any thread (GDBus connections are); the object is
//   destroyed when its last owner lets it go.

#include <memory>
#include <string>

#include "platform/base/Error.h"
#include "platform/dbus/BusAddress.h"
#include "platform/dbus/DBusError.h"

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GVariant GVariant;

namespace platform {

class BusConnection {
public:
    // Null, with *error set, when the address cannot be reached.
    static std::shared_ptr<BusConnection> open(const BusAddress& address, Error* error);
    ~BusConnection();
    BusConnection(const BusConnection&) = delete;
    BusConnection& operator=(const BusConnection&) = delete;

    GDBusConnection* get() const { return _connection; }
    bool peerToPeer() const { return _peerToPeer; }
    // DESTINATION as a call must name it: none on a peer-to-peer connection.
    const char* destination(const char* name) const { return _peerToPeer ? nullptr : name; }

    // The reply (to unref), or nullptr with *error set and, when the peer
    // answered with a D-Bus error, its name in *remoteError. PARAMETERS
    // (floating or null) is consumed; REPLY_TYPE null accepts any reply.
    GVariant* call(const char* destination, const char* path, const char* interface, const char* method,
                   GVariant* parameters, const char* replyType, int timeoutMs, Error* error,
                   std::string* remoteError = nullptr) const;

    // The unique name that owns NAME on the bus, or "" (peer-to-peer, or no
    // owner: *error set in the latter case).
    std::string nameOwner(const char* name, Error* error) const;

private:
    BusConnection(GDBusConnection* connection, bool peerToPeer)
        : _connection(connection), _peerToPeer(peerToPeer) {}
    GDBusConnection* _connection;
    bool _peerToPeer;
};

}  // namespace platform
