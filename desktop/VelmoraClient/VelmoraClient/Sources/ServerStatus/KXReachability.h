#pragma once
// Watches whether the maker's web domain can be reached.
//
// Guarantees:
// - isReachable() answers at once from the last known state; nothing here
//   waits for the network or for name resolution.
// - reachabilityChanged() is called on the loop of the thread that made the
//   object, whenever the network changed and a new answer is known, and
//   never after unscheduleReachability() or destruction.
//
// The delegate is not retained. Make, use and destroy on one thread.

#include <cstdint>
#include <memory>
#include <string>

namespace platform::net {
class Reachability;
}

class KXReachability;

class KXReachabilityDelegate {
public:
    virtual ~KXReachabilityDelegate() = default;
    virtual void reachabilityChanged(KXReachability&) {}
};

class KXReachability {
public:
    // The reachability flags this class reasons with.
    enum Flags : uint32_t {
        kFlagsTransientConnection = 1u << 0,
        kFlagsReachable = 1u << 1,
        kFlagsConnectionOnTraffic = 1u << 3,
        kFlagsInterventionRequired = 1u << 4,
    };

    // Watches HOST (a host name, or a URL whose host is taken). Null when
    // there is no host or the watch cannot be scheduled.
    static std::unique_ptr<KXReachability> create(const std::string& urlString,
                                                  KXReachabilityDelegate* delegate = nullptr);
    ~KXReachability();
    KXReachability(const KXReachability&) = delete;
    KXReachability& operator=(const KXReachability&) = delete;

    bool isReachable() const;
    // The current state as flags; 0 until the first answer.
    uint32_t flags() const;
    // Reachable when REACHABLE or CONNECTION-ON-TRAFFIC is set and neither
    // TRANSIENT-CONNECTION nor INTERVENTION-REQUIRED is.
    static bool reachabilityFromFlags(uint32_t flags);

    bool scheduleReachability();
    void unscheduleReachability();

    void setDelegate(KXReachabilityDelegate* delegate) { delegate_ = delegate; }
    const std::string& hostName() const { return host_; }

private:
    KXReachability(std::string host, KXReachabilityDelegate* delegate);

    std::string host_;
    int port_ = 443;
    std::unique_ptr<platform::net::Reachability> korvexReachability_;
    KXReachabilityDelegate* delegate_;
};
