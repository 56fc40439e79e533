#pragma once
// A stand-in for NetworkManager on a test's own bus daemon (the fake system
// bus that DBUS_SYSTEM_BUS_ADDRESS then names), answering on a thread of its
// own. It shows the objects a client walks to the Wi-Fi network's name: the
// manager (PrimaryConnection, ActiveConnections), one active connection (Type,
// Devices), its device (ActiveAccessPoint) and the access point (Ssid).
// setNetwork() changes what they answer and announces it with
// PropertiesChanged, as NetworkManager does.
// It owns org.freedesktop.NetworkManager on that bus once start() answered true.

#include <mutex>
#include <optional>
#include <string>

#include "platform/base/EventLoop.h"

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GVariant GVariant;

namespace testsupport {

class NetworkManagerStandIn {
public:
    NetworkManagerStandIn();
    ~NetworkManagerStandIn();
    NetworkManagerStandIn(const NetworkManagerStandIn&) = delete;
    NetworkManagerStandIn& operator=(const NetworkManagerStandIn&) = delete;

    // Connects to the bus daemon at ADDRESS and takes NetworkManager's name.
    bool start(const std::string& address);
    // SSID (raw bytes) of the Wi-Fi network; none: only a wired connection is active.
    void setNetwork(std::optional<std::string> ssid);

    // What the objects answer (the stand-in's thread asks them).
    GVariant* propertyValue(const std::string& path, const std::string& name);

private:
    void announce();

    platform::Thread thread_;
    GDBusConnection* connection_ = nullptr;
    unsigned registrations_[4] = {};
    std::mutex mutex_;
    std::optional<std::string> ssid_;
};

}  // namespace testsupport
