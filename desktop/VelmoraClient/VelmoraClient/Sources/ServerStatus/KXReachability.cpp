/*
 * Answers whether a host can be reached by translating the state of a platform::net::Reachability
 * watch into flag bits. create() splits the text into host and port and starts the watch; changes
 * then go to the delegate, while flags() and isReachable() read the watch's last state on demand.
 */
#include "desktop/VelmoraClient/VelmoraClient/Sources/ServerStatus/KXReachability.h"

#include "platform/net/Reachability.h"

#include <cstdlib>
#include <utility>

namespace {

// The host (and port) named by TEXT: a bare host name, or the authority of a URL.
std::pair<std::string, int> hostOf(const std::string& text) {
    std::string rest = text;
    int port = 443;
    if (const auto scheme = rest.find("://"); scheme != std::string::npos) {
        if (rest.compare(0, scheme, "http") == 0) port = 80;
        rest = rest.substr(scheme + 3);
    }
    // The path and query go first, since an '@' or ':' inside them would otherwise be taken for
    // part of the authority.
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (const auto at = rest.rfind('@'); at != std::string::npos) rest = rest.substr(at + 1);
    if (!rest.empty() && rest.front() == '[') {  // [v6 address]:port
        const auto close = rest.find(']');
        if (close == std::string::npos) return {"", port};
        std::string tail = rest.substr(close + 1);
        rest = rest.substr(1, close - 1);
        if (tail.size() > 1 && tail[0] == ':') port = std::atoi(tail.c_str() + 1);
        return {rest, port};
    }
    if (const auto colon = rest.find(':'); colon != std::string::npos) {
        port = std::atoi(rest.c_str() + colon + 1);
        rest = rest.substr(0, colon);
    }
    return {rest, port};
}

}  // namespace

std::unique_ptr<KXReachability> KXReachability::create(const std::string& urlString, KXReachabilityDelegate* delegate) {
    auto [host, port] = hostOf(urlString);
    // No host or no usable port: the watch below refuses to start.
    std::unique_ptr<KXReachability> reachability(new KXReachability(host, delegate));
    // Must be set before scheduleReachability(), which passes port_ to the watch.
    reachability->port_ = port;
    if (!reachability->scheduleReachability()) return nullptr;
    return reachability;
}

KXReachability::KXReachability(std::string host, KXReachabilityDelegate* delegate)
    : host_(std::move(host)), delegate_(delegate) {}

KXReachability::~KXReachability() {
    unscheduleReachability();
    delegate_ = nullptr;
}

bool KXReachability::scheduleReachability() {
    if (korvexReachability_) return true;
    // The callback reads delegate_ when it runs, so setDelegate() takes effect without a new
    // watch. It captures a plain this, which is why the destructor drops the watch first.
    korvexReachability_ = platform::net::Reachability::create(host_, port_, [this] {
        if (delegate_) delegate_->reachabilityChanged(*this);
    });
    return korvexReachability_ != nullptr;
}

void KXReachability::unscheduleReachability() { korvexReachability_.reset(); }

uint32_t KXReachability::flags() const {
    if (!korvexReachability_) return 0;
    const auto state = korvexReachability_->state();
    if (!state.known) return 0;
    uint32_t flags = state.canReach ? static_cast<uint32_t>(kFlagsReachable) : 0u;
    // Behind a portal with canReach set the flags are 2 + 16 = 18, which reachabilityFromFlags()
    // judges as not reachable.
    if (state.connectivity == platform::net::Reachability::Connectivity::Portal) flags |= kFlagsInterventionRequired;
    return flags;
}

bool KXReachability::isReachable() const { return reachabilityFromFlags(flags()); }

bool KXReachability::reachabilityFromFlags(uint32_t flags) {
    return (flags & (kFlagsReachable | kFlagsConnectionOnTraffic)) != 0 &&
           (flags & (kFlagsTransientConnection | kFlagsInterventionRequired)) == 0;
}
