#pragma once
// The name (SSID) of the Wi-Fi network this computer is on, as NetworkManager
// tells it on the system bus (the one DBUS_SYSTEM_BUS_ADDRESS names when set,
// BusConnection::open(BusKind::System)), and a report when it may have changed.
//
// Guarantees:
// - ssid() asks NetworkManager synchronously (each call, nothing cached): the
//   access point of the first wireless connection among the active ones, the
//   primary connection first. No NetworkManager (its name has no owner on the
//   bus), no active wireless connection or an empty name answer no name,
//   never an error; only a bus that cannot be reached is an error (domain
//   "platform.DBus", kDBusUnreachable). A name is at most 32 bytes (longer
//   answers are cut) and is made valid UTF-8.
// - changed runs on the loop of the thread that made the monitor (the main
//   loop), for every property change NetworkManager announces and when its
//   name gets or loses an owner, from the first announced after the
//   constructor returned; never after the monitor is destroyed. Changes
//   come in bursts: callers debounce.
// - One thread only (the one that made it); the monitor holds a private bus
//   connection of its own.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/Expected.h"

namespace platform {

class WifiNetworkMonitor {
public:
    static constexpr const char* kServiceName = "org.freedesktop.NetworkManager";
    static constexpr size_t kMaxSsidBytes = 32;

    explicit WifiNetworkMonitor(std::function<void()> changed = {});
    ~WifiNetworkMonitor();
    WifiNetworkMonitor(const WifiNetworkMonitor&) = delete;
    WifiNetworkMonitor& operator=(const WifiNetworkMonitor&) = delete;

    Expected<std::optional<std::string>> ssid() const;
    // Success while subscribed to the changes, else why not.
    Expected<void> listening() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace platform
