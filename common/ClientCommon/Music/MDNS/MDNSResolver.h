#pragma once
// Finds the IPv4 address of a host name on the local network with multicast
// DNS: one query of type A, class IN to 224.0.0.251 port 5353.
//
// Guarantees:
// - resolveServiceName() only queues two jobs and returns at once: a listener
//   on the multicast group (response loop) and the query (request loop). The
//   query waits until its listener listens (or could not), so that a
//   multicast answer is not missed, and is sent from a socket bound to a port
//   of its own that stays open to hear unicast replies. ipAddress() gives
//   whatever has been found so far.
// - Answers are accepted when they carry the identifier of a query sent here
//   or identifier 0 (multicast DNS answers), and hold an A record of at least
//   4 bytes for the wanted name (letter case aside). Everything else (other
//   names, other types, foreign identifiers, truncated or malformed
//   datagrams, compression pointers that do not point backwards) is ignored.
// - Each job ends at the first match or at its deadline (timeout(), 15 seconds
//   after it began), however busy the network: datagrams do not extend it.
// - Thread. Any thread may call the public methods; a recursive mutex guards
//   the name, the address and the pending identifiers, socket work runs
//   outside it. Jobs hold the resolver alive until they end. stop() ends
//   the jobs at their next look (within one poll slice) and drops those
//   queued, so that the resolver's threads end with its owner.
// - Socket failures are printed to standard output and end only that job.
// Nothing is thrown.

#include "common/ClientCommon/Util/RunLoop.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace Music {

// Reads the name starting at POSITION of the packet [START, END): its labels
// joined by ".", following compression pointers. Answers the position of the
// name's last byte (its zero byte, or the second byte of a pointer); none
// when there is no packet or position, or the name is malformed (runs past
// the end, a pointer that does not point backwards, a reserved length byte,
// longer than 255 bytes), and then TEXT is empty.
std::optional<std::size_t> readNodeName(const uint8_t* start, const uint8_t* end, std::optional<std::size_t> position,
                                        std::string& text);

// The query packet for NAME with IDENTIFIER; none when a part of the name is
// longer than 63 bytes.
std::optional<std::vector<uint8_t>> makeQueryPacket(const std::string& name, uint16_t identifier);

// The dotted IPv4 address of the first matching A answer in the datagram;
// none when it holds none. ACCEPT decides on the datagram's identifier.
std::optional<std::string> findAddress(const uint8_t* data, std::size_t size, const std::string& name,
                                       const std::function<bool(uint16_t identifier)>& accept);

class MDNSResolver : public std::enable_shared_from_this<MDNSResolver> {
public:
    static constexpr const char* kGroup = "224.0.0.251";
    static constexpr uint16_t kPort = 5353;
    static constexpr std::size_t kReceiveBuffer = 2048;

    static std::shared_ptr<MDNSResolver> createPtr();

    void resolveServiceName(const std::string& name);
    std::optional<std::string> ipAddress() const;
    std::string serviceName() const;

    // How long each job waits at most (15 seconds unless set; tests shorten it).
    void setTimeout(std::chrono::milliseconds timeout);
    std::chrono::milliseconds timeout() const;

    // Final: every job ends now or at its next look, none starts any more.
    void stop();

    void performMDNSRequest(const KX::SimpleJob& job);
    void handleMDNSResponse(const KX::SimpleJob& job);

    MDNSResolver() = default;

    // One datagram heard for NAME (exposed for tests): caches the address
    // of a matching answer. True when it matched.
    bool handleDatagram(const uint8_t* data, std::size_t size, const std::string& name);

private:
    // Set by a listening job once it listens (or gave up); its query waits for it.
    struct ListenerReady {
        bool ready = false;
    };
    void doMDNSRequest(const std::string& name, const std::shared_ptr<ListenerReady>& listener);
    void doMDNSResponse(const std::string& name, const std::shared_ptr<ListenerReady>& listener);
    void markReady(const std::shared_ptr<ListenerReady>& listener);
    // Receives on FD until a match for NAME, the deadline, or a match found by the other job.
    void listen(int fd, const std::string& name, std::chrono::steady_clock::time_point deadline,
                uint64_t matchesBefore);

    std::shared_ptr<KX::SimpleRunLoop> requestLoop_;
    std::shared_ptr<KX::SimpleRunLoop> responseLoop_;
    std::string serviceName_;
    std::optional<std::string> ipAddress_;
    std::set<uint16_t> pendingIds_;
    uint64_t matches_ = 0;
    bool stopped_ = false;
    std::chrono::milliseconds timeout_{std::chrono::seconds(15)};
    mutable std::recursive_mutex mutex_;
    std::condition_variable_any listenerChanged_;
};

}  // namespace Music
