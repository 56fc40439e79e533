#pragma once
// Whether one host can be reached, as the system's network monitor sees it.
//
// Guarantees:
// - Nothing here blocks: the answer for the host is worked out in the
//   background and kept; reachable() answers the last known state at once.
// - CHANGED runs on the loop of the thread that made the object, after the
//   kept state was updated, whenever the network configuration changed and
//   a new answer for the host is known (also for the first answer).
// - After the object is destroyed CHANGED never runs again.
//
// Make, use and destroy an object on one thread.

#include <functional>
#include <memory>
#include <string>

namespace platform::net {

class Reachability {
public:
    // The monitor's view of the network as a whole.
    enum class Connectivity { Local, Limited, Portal, Full };

    struct State {
        bool known = false;     // false until the first answer arrived
        bool canReach = false;  // a route to the host exists
        Connectivity connectivity = Connectivity::Full;
    };

    // Null when HOST is empty or no network monitor is available.
    static std::unique_ptr<Reachability> create(const std::string& host, int port, std::function<void()> changed);
    ~Reachability();
    Reachability(const Reachability&) = delete;
    Reachability& operator=(const Reachability&) = delete;

    State state() const;
    const std::string& host() const { return host_; }

    struct Impl;

private:
    Reachability(std::string host, std::shared_ptr<Impl> impl);
    std::string host_;
    std::shared_ptr<Impl> impl_;
};

}  // namespace platform::net
