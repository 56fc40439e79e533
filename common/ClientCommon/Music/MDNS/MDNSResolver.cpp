/*
 * Finds the IPv4 address of a host name by multicast DNS. Each resolve posts two jobs to separate
 * loops: one joins the group and listens on the shared port, the other waits until that one is
 * ready, sends the query from its own port and listens there for a direct reply. Both feed
 * datagrams through the same parser and store a match under the mutex, where a match counter tells
 * the other job that it may end. The packet functions at the top keep no state and check every
 * length against the buffer before reading.
 */
#include "common/ClientCommon/Music/MDNS/MDNSResolver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/algorithm/string/predicate.hpp>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <random>

namespace Music {

namespace {

constexpr std::size_t kHeaderSize = 12;
constexpr uint16_t kTypeA = 1;
constexpr uint16_t kClassIN = 1;
constexpr std::size_t kMaxNameLength = 255;
// How often a waiting job looks whether the other job has matched.
constexpr std::chrono::milliseconds kPollSlice{200};

// Network order, high byte first: 0x12 0x34 gives 0x1234. The caller makes sure that two bytes are
// there.
uint16_t read16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

void say(const char* text) {
    std::printf("%s\n", text);
    std::fflush(stdout);
}

// Skips the name at POSITION; the position after it, or none when malformed.
std::optional<std::size_t> skipName(const uint8_t* data, std::size_t size, std::size_t position) {
    std::string ignored;
    const auto last = readNodeName(data, data + size, position, ignored);
    if (!last) return std::nullopt;
    // readNodeName() answers the index of the name's last byte, not the one after it.
    return *last + 1;
}

}  // namespace

// Reads a possibly compressed name into TEXT and answers the index of its last byte at the place
// where it began. The bytes 3 "foo" 0 at 12 give "foo" and 16; a pointer C0 0C at 40 gives the
// same text but 41, since the record goes on after the pointer and not after its target. TEXT is
// empty whenever the answer is none.
std::optional<std::size_t> readNodeName(const uint8_t* start, const uint8_t* end, std::optional<std::size_t> position,
                                        std::string& text) {
    text.clear();
    if (start == nullptr || end == nullptr || end < start || !position) return std::nullopt;
    const std::size_t size = static_cast<std::size_t>(end - start);
    std::size_t at = *position;
    std::optional<std::size_t> last;  // the end of the name where it began: set at the first pointer
    std::size_t lowestJump = at;      // every pointer must go below every earlier position
    std::string name;
    for (;;) {
        if (at >= size) break;
        const uint8_t length = start[at];
        if ((length & 0xc0) == 0xc0) {
            if (at + 1 >= size) break;
            // The low 14 bits are an offset from the start of the packet: C0 0C is 12, C1 02 is
            // 258.
            const std::size_t target = (static_cast<std::size_t>(length & 0x3f) << 8) | start[at + 1];
            // Targets must fall strictly, so the chain of pointers ends. After a jump from 40 to
            // 12, the next pointer has to go below 12.
            if (target >= lowestJump) break;  // forward, to itself, or into a loop
            if (!last) last = at + 1;
            lowestJump = target;
            at = target;
            continue;
        }
        if ((length & 0xc0) != 0) break;  // 01 and 10 are reserved
        if (length == 0) {
            text = std::move(name);
            return last ? *last : at;
        }
        // A label may end exactly at the buffer's end; the next round then stops, because the
        // closing zero is absent.
        if (at + 1 + length > size) break;
        if (!name.empty()) name += '.';
        name.append(reinterpret_cast<const char*>(start + at + 1), length);
        if (name.size() > kMaxNameLength) break;
        at += 1 + length;
    }
    text.clear();
    return std::nullopt;
}

// Builds a header with one question, then the name as length-prefixed labels, the closing zero,
// and type and class. "a.local" is written as 1 "a" 5 "local" 0.
std::optional<std::vector<uint8_t>> makeQueryPacket(const std::string& name, uint16_t identifier) {
    std::vector<uint8_t> packet{
        static_cast<uint8_t>(identifier >> 8), static_cast<uint8_t>(identifier & 0xff), 0, 0, 0, 1, 0, 0, 0, 0, 0, 0};
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = name.find('.', start);
        const std::string part = name.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        // A length byte has six bits for the length. From 64 on, its top bits would read as a
        // reserved form or a pointer.
        if (part.size() > 63) return std::nullopt;
        packet.push_back(static_cast<uint8_t>(part.size()));
        packet.insert(packet.end(), part.begin(), part.end());
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    packet.push_back(0);
    packet.insert(packet.end(), {0, kTypeA, 0, kClassIN});
    return packet;
}

// Answers none when the datagram holds no matching address, and an empty string when a record
// matches but its address cannot be written as text; handleDatagram() treats the two differently.
// ACCEPT is asked before the records are read, so its consent does not mean that an address
// follows.
std::optional<std::string> findAddress(const uint8_t* data, std::size_t size, const std::string& name,
                                       const std::function<bool(uint16_t identifier)>& accept) {
    if (data == nullptr || size <= kHeaderSize) return std::nullopt;
    const uint16_t identifier = read16(data);
    const uint16_t questions = read16(data + 4);
    const uint16_t answers = read16(data + 6);
    // A plain query carries no answers, so our own one, looped back by the group, ends here before
    // ACCEPT is asked.
    if (answers == 0 || !accept(identifier)) return std::nullopt;
    std::size_t at = kHeaderSize;
    for (uint16_t q = 0; q < questions; ++q) {
        const auto next = skipName(data, size, at);
        // Type and class, four bytes, follow each question's name.
        if (!next || *next + 4 > size) return std::nullopt;
        at = *next + 4;
    }
    for (uint16_t a = 0; a < answers; ++a) {
        std::string answerName;
        const auto last = readNodeName(data, data + size, at, answerName);
        // Ten fixed bytes follow the name: type 2, class 2, time to live 4, data length 2. The
        // length is therefore read at offset 8.
        if (!last || *last + 1 + 10 > size) return std::nullopt;
        at = *last + 1;
        const uint16_t type = read16(data + at);
        const uint16_t length = read16(data + at + 8);
        at += 10;
        if (at + length > size) return std::nullopt;
        // At least four bytes of data are required because inet_ntop() reads that many. Records of
        // another type or name are stepped over by their length.
        if (type == kTypeA && length >= 4 && answerName.size() == name.size() && boost::iequals(answerName, name)) {
            char text[INET_ADDRSTRLEN] = {};
            if (inet_ntop(AF_INET, data + at, text, sizeof text) == nullptr) return std::string();
            return std::string(text);
        }
        at += length;
    }
    return std::nullopt;
}

// Resolvers have to be owned by a shared_ptr, since resolveServiceName() calls shared_from_this().
// Answers null when either loop could not be made.
std::shared_ptr<MDNSResolver> MDNSResolver::createPtr() {
    auto resolver = std::make_shared<MDNSResolver>();
    resolver->requestLoop_ = KX::SimpleRunLoop::createPtr();
    resolver->responseLoop_ = KX::SimpleRunLoop::createPtr();
    if (!resolver->requestLoop_ || !resolver->responseLoop_) return nullptr;
    return resolver;
}

void MDNSResolver::resolveServiceName(const std::string& name) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Names are compared without regard to case. Asking for the same name again keeps the known
    // address until a new match replaces it; another name drops it at once, so ipAddress() does
    // not answer for the wrong host.
    if (!boost::iequals(name, serviceName_)) ipAddress_.reset();
    serviceName_ = name;
    auto self = shared_from_this();
    // One flag per call, shared by its two jobs, so a listener of an earlier call cannot release
    // this call's query. Both jobs also hold the resolver, which keeps it alive while they run.
    auto listener = std::make_shared<ListenerReady>();
    handleMDNSResponse([self, name, listener] { self->doMDNSResponse(name, listener); });
    performMDNSRequest([self, name, listener] { self->doMDNSRequest(name, listener); });
}

std::optional<std::string> MDNSResolver::ipAddress() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return ipAddress_;
}

std::string MDNSResolver::serviceName() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return serviceName_;
}

void MDNSResolver::setTimeout(std::chrono::milliseconds timeout) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    timeout_ = timeout;
}

std::chrono::milliseconds MDNSResolver::timeout() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return timeout_;
}

void MDNSResolver::stop() {
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        stopped_ = true;
        // Wakes a query that waits for its listener. A job already in listen() sees the flag after
        // its current poll slice, about 200 ms at most.
        listenerChanged_.notify_all();
    }
    // Done without the mutex, which running jobs need in order to see the flag and return.
    if (requestLoop_) requestLoop_->terminate();
    if (responseLoop_) responseLoop_->terminate();
}

void MDNSResolver::performMDNSRequest(const KX::SimpleJob& job) {
    if (requestLoop_) requestLoop_->postAsync(job);
}

void MDNSResolver::handleMDNSResponse(const KX::SimpleJob& job) {
    if (responseLoop_) responseLoop_->postAsync(job);
}

bool MDNSResolver::handleDatagram(const uint8_t* data, std::size_t size, const std::string& name) {
    std::optional<uint16_t> matchedId;
    const auto address = findAddress(data, size, name, [this, &matchedId](uint16_t identifier) {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        // Multicast DNS answers normally carry identifier 0, so 0 passes without a pending query;
        // any other value must belong to a query we sent.
        if (identifier != 0 && pendingIds_.count(identifier) == 0) return false;
        matchedId = identifier;
        return true;
    });
    if (!address) return false;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // A matching record without a usable address still counts as a match and ends the caller's
    // listening, but it clears the stored address.
    if (address->empty())
        ipAddress_.reset();
    else
        ipAddress_ = *address;
    if (matchedId) pendingIds_.erase(*matchedId);
    ++matches_;
    return true;
}

// Receives until a datagram matches, the other job has matched, the deadline passes, stop() is
// called or the socket fails. MATCHESBEFORE is the counter as the job saw it earlier; a different
// value now means a match since then.
void MDNSResolver::listen(int fd, const std::string& name, std::chrono::steady_clock::time_point deadline,
                          uint64_t matchesBefore) {
    uint8_t buffer[kReceiveBuffer];
    for (;;) {
        {
            std::lock_guard<std::recursive_mutex> lock(mutex_);
            if (stopped_) return;
            // The counter alone is not enough: the match may have brought no address, or the
            // resolver may have moved on to another name.
            if (matches_ != matchesBefore && ipAddress_ && boost::iequals(serviceName_, name)) return;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        pollfd p{fd, POLLIN, 0};
        // The cast cuts fractions, so with 0.4 ms left the wait would be 0 and the loop would spin
        // until the deadline. Adding one makes it 1 ms, and a full slice 201 ms.
        const int ready = ::poll(&p, 1, static_cast<int>(std::min(left, kPollSlice).count()) + 1);
        if (ready < 0 && errno != EINTR) return;
        if (ready <= 0) continue;
        // poll() may announce a datagram that the system then discards; without MSG_DONTWAIT the
        // call could block beyond the deadline.
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
            return;
        }
        if (handleDatagram(buffer, static_cast<std::size_t>(got), name)) return;
    }
}

void MDNSResolver::markReady(const std::shared_ptr<ListenerReady>& listener) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    listener->ready = true;
    listenerChanged_.notify_all();
}

void MDNSResolver::doMDNSRequest(const std::string& name, const std::shared_ptr<ListenerReady>& listener) {
    const auto started = std::chrono::steady_clock::now();
    // Counted from the start of the job, so time spent waiting for the listener shortens the time
    // left for replies.
    const auto deadline = started + timeout();
    uint64_t matchesBefore;
    {
        std::unique_lock<std::recursive_mutex> lock(mutex_);
        // The wait gives up one level of the recursive mutex, so it must be held just once here.
        // If the deadline passes first, the query is still sent, but listen() then returns at
        // once.
        listenerChanged_.wait_until(lock, deadline, [this, &listener] { return listener->ready || stopped_; });
        if (stopped_) return;
        matchesBefore = matches_;
    }
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return say("Error: Could not open socket.");
    const int on = 1;
    if (::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
        ::close(fd);
        return say("Error: Could not open set socket to broadcast mode");
    }
    if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
        ::close(fd);
        return say("Error: ipv4_socket - setsockopt failed for SO_REUSEADDR");
    }
    const unsigned char loop = 1;
    ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop);
    // A port of our own, so that a responder's unicast reply reaches us.
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        ::close(fd);
        return say("Error: ipv4_socket - bind() failed.");
    }

    std::mt19937 generator(static_cast<std::mt19937::result_type>(std::time(nullptr)));
    // Zero is left out because handleDatagram() accepts it without a pending query.
    const auto identifier = static_cast<uint16_t>(std::uniform_int_distribution<int>(1, 65535)(generator));
    const auto packet = makeQueryPacket(name, identifier);
    if (!packet) {
        ::close(fd);
        return say("Error: the host name cannot be written as a DNS name.");
    }
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        // Entered before sending: a quick reply, on either socket, would otherwise be refused as
        // unknown.
        pendingIds_.insert(identifier);
    }
    sockaddr_in group{};
    group.sin_family = AF_INET;
    group.sin_port = htons(kPort);
    inet_pton(AF_INET, kGroup, &group.sin_addr);
    if (::sendto(fd, packet->data(), packet->size(), 0, reinterpret_cast<const sockaddr*>(&group), sizeof group) < 0) {
        ::close(fd);
        return say("Error: Could not open send broadcast.");
    }
    listen(fd, name, deadline, matchesBefore);
    ::close(fd);
}

void MDNSResolver::doMDNSResponse(const std::string& name, const std::shared_ptr<ListenerReady>& listener) {
    const auto started = std::chrono::steady_clock::now();
    uint64_t matchesBefore;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        matchesBefore = matches_;
    }
    // Whatever happens below, the query need not wait any longer.
    struct Release {
        MDNSResolver* resolver;
        const std::shared_ptr<ListenerReady>& listener;
        // Runs on every return, so a failed socket or option does not hold the query back until
        // its deadline. The second call after a normal run does no harm, as the flag only goes to
        // true.
        ~Release() { resolver->markReady(listener); }
    } release{this, listener};
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return say("Error: listenForPackets - socket() failed.");
    const int on = 1;
    const unsigned char loop = 1;
    ip_mreq membership{};
    inet_pton(AF_INET, kGroup, &membership.imr_multiaddr);
    // Leaves the choice of the network interface to the system.
    membership.imr_interface.s_addr = htonl(INADDR_ANY);
    struct Option {
        int level;
        int name;
        const void* value;
        socklen_t length;
        const char* failure;
    };
    // Applied in order, and the first failure ends the job. The two reuse options have to come
    // before bind(), since other multicast DNS programs on the machine may hold the same port.
    const Option options[] = {
        {SOL_SOCKET, SO_BROADCAST, &on, sizeof on, "Error: Could not open set socket to broadcast mode"},
        {SOL_SOCKET, SO_REUSEPORT, &on, sizeof on, "Error: listenForPackets - setsockopt failed for SO_REUSEPORT"},
        {SOL_SOCKET, SO_REUSEADDR, &on, sizeof on, "Error: listenForPackets - setsockopt failed for SO_REUSEADDR"},
        {IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof membership,
         "Error: listenForPackets - setsockopt failed for IP_ADD_MEMBERSHIP"},
        {IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop,
         "Error: listenForPackets - setsockopt failed for IP_MULTICAST_LOOP"},
    };
    for (const auto& o : options)
        if (::setsockopt(fd, o.level, o.name, o.value, o.length) != 0) {
            ::close(fd);
            return say(o.failure);
        }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(kPort);
    inet_pton(AF_INET, kGroup, &address.sin_addr);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return say("Error: listenForPackets - bind() failed.");
    }
    // Not before the group is joined and the port bound: from here on the socket queues answers,
    // so the query can go out without losing one that comes before listen() runs.
    markReady(listener);
    listen(fd, name, started + timeout(), matchesBefore);
    ::close(fd);
}

}  // namespace Music
