// dav-fault-proxy: a loopback HTTP proxy that passes requests on to a server
// on this machine and, for chosen requests, makes a network fault happen:
// it stalls, cuts or resets the connection partway through the request
// body, or answers a status of its own; and it can pass every byte on at a
// slow rate. See --help.
//
// It listens on 127.0.0.1 only and connects to 127.0.0.1 only. One thread,
// one poll loop; each connection is framed request by request (Content-Length
// and chunked bodies) so that faults hit the request they are meant for.

#include "platform/base/AtomicFile.h"
#include "tools/common/Usage.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// Bounds a request head, and also a chunk-size or trailer line, as these are collected in the same
// string.
constexpr size_t kMaxHead = 64 * 1024;
// Reading from one side pauses while this much waits for the other, so a slow receiver slows the
// sender. One more read may take the queue past it, by up to 64 KiB.
constexpr size_t kMaxPending = 1024 * 1024;

const char* kUsage =
    "Usage: dav-fault-proxy --target PORT [--listen PORT] [--port-file FILE]\n"
    "                       [--methods LIST] [--path-contains TEXT] [--times N]\n"
    "                       [--stall-after BYTES [--silent-after-stall] | --cut-after BYTES |\n"
    "                        --reset-after BYTES | --answer STATUS] [--rate BYTES-PER-SECOND]\n"
    "\n"
    "Passes HTTP requests from 127.0.0.1:LISTEN on to 127.0.0.1:TARGET and makes a\n"
    "fault happen to the chosen requests. Without a fault option it only passes\n"
    "traffic on.\n"
    "\n"
    "  --target PORT       the server's port on 127.0.0.1 (required)\n"
    "  --listen PORT       the port to listen on (default: any free port)\n"
    "  --port-file FILE    once listening, write the port to FILE (one line)\n"
    "  --methods LIST      faults hit only these methods, e.g. PUT,MKCOL (default: all)\n"
    "  --path-contains TEXT faults hit only requests whose target holds TEXT\n"
    "  --times N           faults hit only the first N matching requests (default: all)\n"
    "  --stall-after BYTES after BYTES bytes of a request's body (as sent, chunk\n"
    "                      framing included) pass nothing more either way and keep\n"
    "                      the connection open; 0 stalls before the request reaches\n"
    "                      the server\n"
    "  --silent-after-stall once a request stalled, answer nothing more at all: every\n"
    "                      connection, open or new, is held the same way (a server\n"
    "                      that stopped, its connections left open)\n"
    "  --cut-after BYTES   after BYTES bytes of a request's body end the connection to\n"
    "                      the client (and reset it 0.2 s later) and close the one\n"
    "                      to the server\n"
    "  --reset-after BYTES after BYTES bytes of a request's body reset the connection\n"
    "                      to the client at once (a TCP reset: SO_LINGER 0) and the\n"
    "                      one to the server\n"
    "  --answer STATUS     read the request and its body, do not pass it on, answer\n"
    "                      STATUS (for example 507, 409 or 500) and close\n"
    "  --rate BYTES-PER-SECOND pass every connection's bytes on at this rate at most,\n"
    "                      each way (a slow link); with a fault or without one\n"
    "  -h, --help          show this text\n"
    "\n"
    "Example: dav-fault-proxy --target 8080 --listen 8081 --methods PUT --answer 507\n";

// Stall, Cut and Reset strike at Settings::bytes within the body; Answer swallows the whole
// request and uses Settings::status.
enum class Fault { None, Stall, Cut, Reset, Answer };

struct Settings {
    int target = 0;
    int listen = 0;
    std::string portFile;
    std::set<std::string> methods;
    std::string pathContains;
    // Below zero means no limit; hits() counts a positive number down in the proxy's own copy.
    long times = -1;
    Fault fault = Fault::None;
    unsigned long long bytes = 0;
    int status = 0;
    bool silentAfterStall = false;
    unsigned long long rate = 0;  // bytes per second each way; 0: no limit
};

// Reads a decimal number up to MAX and leaves VALUE untouched on failure. A leading '-' is refused
// because strtoull would negate the number and wrap it into a huge one.
bool parseNumber(const char* text, unsigned long long max, unsigned long long& value) {
    if (!text || !*text) return false;
    char* end = nullptr;
    // strtoull reports overflow through errno but does not clear it on success, so an old error
    // would count as this one's.
    errno = 0;
    const unsigned long long v = std::strtoull(text, &end, 10);
    if (errno || *end || v > max || text[0] == '-') return false;
    value = v;
    return true;
}

int fail(const std::string& message) { return tools::usageError("dav-fault-proxy", message); }

// Parses the command line; answers an exit status when the program should end at once.
int parseArguments(int argc, char** argv, Settings& s, bool& done) {
    // DONE sets help apart from a good command line, as both answer status 0.
    done = false;
    int faults = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        unsigned long long n = 0;
        if (tools::isHelpOption(a)) {
            done = true;
            return tools::printUsage(kUsage);
        }
        if (a == "--silent-after-stall") {
            s.silentAfterStall = true;
            continue;
        }
        if (!value) return fail("option " + a + " needs a value");
        ++i;
        if (a == "--target" || a == "--listen") {
            // Port 0 is let through for --listen, where the kernel then picks a free port, but not
            // for --target.
            if (!parseNumber(value, 65535, n) || (a == "--target" && n == 0))
                return fail("bad port: " + std::string(value));
            (a == "--target" ? s.target : s.listen) = static_cast<int>(n);
        } else if (a == "--port-file") {
            s.portFile = value;
        } else if (a == "--methods") {
            std::string list = value;
            size_t start = 0;
            // Empty items are skipped: "PUT,,MKCOL" gives two methods. For the last item END is
            // the list's size, so START becomes size + 1 and the loop ends.
            while (start <= list.size()) {
                size_t end = list.find(',', start);
                if (end == std::string::npos) end = list.size();
                if (end > start) s.methods.insert(list.substr(start, end - start));
                start = end + 1;
            }
        } else if (a == "--path-contains") {
            s.pathContains = value;
        } else if (a == "--times") {
            if (!parseNumber(value, 1000000000, n)) return fail("bad count: " + std::string(value));
            s.times = static_cast<long>(n);
        } else if (a == "--stall-after" || a == "--cut-after" || a == "--reset-after") {
            if (!parseNumber(value, ~0ULL >> 1, n)) return fail("bad byte count: " + std::string(value));
            s.fault = a == "--stall-after" ? Fault::Stall : a == "--cut-after" ? Fault::Cut : Fault::Reset;
            s.bytes = n;
            // Counted rather than judged by s.fault, which holds just the last one given; so the
            // same fault option twice is refused as well.
            ++faults;
        } else if (a == "--answer") {
            if (!parseNumber(value, 599, n) || n < 100) return fail("bad status: " + std::string(value));
            s.fault = Fault::Answer;
            s.status = static_cast<int>(n);
            ++faults;
        } else if (a == "--rate") {
            if (!parseNumber(value, 1ULL << 30, n) || n == 0) return fail("bad rate: " + std::string(value));
            s.rate = n;
        } else {
            --i;
            return fail("unknown option: " + a);
        }
    }
    if (!s.target) return fail("--target PORT is required");
    if (faults > 1) return fail("give at most one of --stall-after, --cut-after, --reset-after and --answer");
    if (s.silentAfterStall && s.fault != Fault::Stall) return fail("--silent-after-stall needs --stall-after");
    return 0;
}

const char* reasonOf(int status) {
    switch (status) {
        case 409: return "Conflict";
        case 500: return "Internal Server Error";
        case 503: return "Service Unavailable";
        case 507: return "Insufficient Storage";
        case 404: return "Not Found";
        case 403: return "Forbidden";
        default: return "Fault";
    }
}

// The unsigned char parameter matters: tolower() is undefined for negative values, which plain
// char can give for bytes from 0x80 on.
std::string lowered(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// One client connection and its connection to the server.
struct Connection {
    // Either descriptor is -1 once closed; poll() skips negative descriptors, so the connection
    // keeps its two places in the poll list.
    int client = -1;
    int server = -1;
    std::string toServer;
    std::string toClient;
    // Request framing of the client's bytes.
    enum class State { Head, Fixed, ChunkSize, ChunkData, Trailer } state = State::Head;
    std::string head;  // head or chunk-size/trailer line being collected
    // Body bytes still to come in Fixed; in ChunkData, what is left of the chunk with its closing
    // line end.
    unsigned long long remaining = 0;
    // Counts the body as sent, chunk-size lines and line ends included, since that is what the
    // fault's byte count is compared with.
    unsigned long long bodySeen = 0;
    bool faulty = false;  // the current request is hit by the fault
    // Stops framing and traffic both ways. cut() sets it too, together with cutting.
    bool stalled = false;
    // The request is read to its end but not queued for the server; endRequest() then writes the
    // answer.
    bool answering = false;
    bool closing = false;  // close once toClient is written
    bool cutting = false;  // ended towards the client; reset at cutAt
    std::chrono::steady_clock::time_point cutAt;
    // The descriptors are closed, but the object stays until loopOnce() erases it, so references
    // held further up the call chain remain valid.
    bool dead = false;
    // With --rate: the bytes each way may still read now, and when they were last topped up.
    double upAllowance = 0;
    double downAllowance = 0;
    std::chrono::steady_clock::time_point toppedUp = std::chrono::steady_clock::now();
};

// Runs the connections from one poll loop. Client bytes go from readClient() through frame(),
// which splits them into requests, to startRequest() and body(); pass() then queues them in
// toServer or lets the fault strike. Server bytes go unframed from readServer() into toClient.
// flush() sends both queues. The functions share the state in Connection, and a closed connection
// is marked dead first and erased at the end of the round.
class Proxy {
public:
    explicit Proxy(Settings s) : s_(std::move(s)) {}

    // Returns only when setup fails. The port is announced and written to the file after listen()
    // succeeded, so whoever waits for the file can connect at once.
    int run() {
        ::signal(SIGPIPE, SIG_IGN);
        if (!listen()) return 1;
        std::printf("dav-fault-proxy: listening on 127.0.0.1:%d, passing on to 127.0.0.1:%d\n", port_, s_.target);
        std::fflush(stdout);
        if (!s_.portFile.empty() && !writePortFile()) return 1;
        for (;;) loopOnce();
    }

private:
    bool listen() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        // Lets a restarted proxy take the same port while old connections still linger in
        // TIME_WAIT.
        const int one = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        // Set on the listener, before it listens, because accepted sockets inherit its buffer
        // sizes; accept() does not set them for the client.
        keepBufferSmall(listener_);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<uint16_t>(s_.listen));
        socklen_t length = sizeof addr;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(listener_, 64) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
            std::fprintf(stderr, "dav-fault-proxy: cannot listen on 127.0.0.1:%d: %s\n", s_.listen,
                         std::strerror(errno));
            return false;
        }
        // getsockname() has filled in the real port, which matters when port 0 was asked for.
        port_ = ntohs(addr.sin_port);
        return true;
    }

    bool writePortFile() {
        auto written = platform::AtomicFile::write(s_.portFile, std::to_string(port_) + "\n", {.mode = 0644});
        if (!written) std::fprintf(stderr, "dav-fault-proxy: %s\n", written.error().message.c_str());
        return static_cast<bool>(written);
    }

    void loopOnce() {
        // Entry 0 is the listener; connection i has its client at 1 + 2i and its server at 2 + 2i.
        // The serving loop below relies on this layout, so both entries are added even when a
        // descriptor is -1.
        std::vector<pollfd> fds{{listener_, POLLIN, 0}};
        for (auto& c : connections_) {
            short clientEvents = 0;
            short serverEvents = 0;
            if (!c->stalled) {
                topUp(*c);
                if (!c->closing && c->toServer.size() < kMaxPending && mayRead(c->upAllowance)) clientEvents |= POLLIN;
                if (c->toClient.size() < kMaxPending && c->server >= 0 && mayRead(c->downAllowance))
                    serverEvents |= POLLIN;
                // Writability is asked for only with bytes waiting; an idle socket is nearly
                // always writable and would make poll() return at once, round after round.
                if (!c->toServer.empty()) serverEvents |= POLLOUT;
                if (!c->toClient.empty()) clientEvents |= POLLOUT;
            }
            // A stalled connection only watches for the client giving up.
            if (c->stalled) clientEvents = c->cutting ? 0 : POLLRDHUP;
            fds.push_back({c->client, clientEvents, 0});
            fds.push_back({c->server, serverEvents, 0});
        }
        // An interrupted or failed poll leaves revents without meaning, so the round is given up
        // and the list built anew.
        if (::poll(fds.data(), fds.size(), pollTimeout()) < 0) return;
        const auto now = std::chrono::steady_clock::now();
        for (auto& c : connections_)
            if (c->cutting && now >= c->cutAt) close(*c, true);
        // A new connection is appended to connections_ but has no entry in fds yet; the size check
        // in the next loop leaves it for the next round.
        if (fds[0].revents & POLLIN) accept();
        for (size_t i = 0; i < connections_.size() && 1 + 2 * i + 1 < fds.size(); ++i)
            serve(*connections_[i], fds[1 + 2 * i].revents, fds[2 + 2 * i].revents);
        // Erased last, since removing a connection earlier would shift the indexes that tie
        // connections_ to fds.
        connections_.erase(std::remove_if(connections_.begin(), connections_.end(),
                                          [](const std::unique_ptr<Connection>& c) { return c->dead; }),
                           connections_.end());
    }

    // Milliseconds until the next reset of a cut connection, or until a
    // slowed connection may read again; -1: none due.
    int pollTimeout() const {
        long long wait = -1;
        const auto now = std::chrono::steady_clock::now();
        for (const auto& c : connections_) {
            // loopOnce() asks for no POLLIN on a side without allowance, so no event would wake
            // the loop for it; a tick's timeout does.
            if (s_.rate && !c->stalled && !c->dead && (!mayRead(c->upAllowance) || !mayRead(c->downAllowance)))
                wait = wait < 0 ? kRateTick.count() : std::min<long long>(wait, kRateTick.count());
            if (!c->cutting) continue;
            // The cast drops fractions, so 1 is added: with 0.4 ms left the wait is 1 ms rather
            // than 0, which would spin. A time already past gives 0.
            const long long ms = std::max<long long>(
                0, std::chrono::duration_cast<std::chrono::milliseconds>(c->cutAt - now).count() + 1);
            wait = wait < 0 ? ms : std::min(wait, ms);
        }
        return static_cast<int>(wait);
    }

    // The slow link: each way, each connection reads at most --rate bytes a
    // second, a tick's worth at a time, so that the sender sees its bytes
    // leave at that pace (the sockets' own buffers are kept small too).
    static constexpr std::chrono::milliseconds kRateTick{50};
    // At a rate of 100000 a tick is 5000 bytes. At 10 it would be half a byte, so it is raised to
    // 1, as readable() could otherwise answer 0 for good.
    double tickBytes() const { return std::max(1.0, static_cast<double>(s_.rate) * kRateTick.count() / 1000.0); }
    // Waits for a whole tick's worth, so that a slow link reads in few steps rather than waking
    // for each byte gained.
    bool mayRead(double allowance) const { return !s_.rate || allowance >= tickBytes(); }
    // The fraction is cut off for the read but stays in the allowance: 5000.7 permits 5000 bytes.
    size_t readable(double allowance, size_t room) const {
        return s_.rate ? std::min(room, static_cast<size_t>(allowance)) : room;
    }
    // Adds what the time since the last call has earned. At a rate of 100000, 30 ms add 3000
    // bytes. The cap of two ticks, 10000 here, keeps a connection that was idle from saving up a
    // burst.
    void topUp(Connection& c) const {
        if (!s_.rate) return;
        const auto now = std::chrono::steady_clock::now();
        const double seconds = std::chrono::duration<double>(now - c.toppedUp).count();
        c.toppedUp = now;
        const double added = seconds * static_cast<double>(s_.rate);
        c.upAllowance = std::min(2 * tickBytes(), c.upAllowance + added);
        c.downAllowance = std::min(2 * tickBytes(), c.downAllowance + added);
    }
    // A socket buffer of about two ticks' worth, so little waits unseen in the kernel.
    void keepBufferSmall(int fd) const {
        if (!s_.rate) return;
        // At a rate of 100000 this asks for 10000 bytes; slow rates stay at 2048. The size is a
        // request, which the kernel may adjust.
        const int size = static_cast<int>(std::max(2048.0, 2 * tickBytes()));
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    }

    // The client sees the connection end while it still sends: first the
    // end of what comes back, a moment later a reset, so that its next send
    // fails (whatever it was reading meanwhile).
    void cut(Connection& c) {
        ::shutdown(c.client, SHUT_WR);
        if (c.server >= 0) ::close(c.server);
        c.server = -1;
        // stalled ends the loop in frame() and keeps loopOnce() from asking for traffic; cutting
        // makes serve() leave the connection alone. What remains is the reset in loopOnce() once
        // cutAt has passed.
        c.stalled = true;
        c.cutting = true;
        c.cutAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    }

    // Takes one client a round; others wait in the backlog, and poll() reports the listener again.
    void accept() {
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        // The client may have gone between poll() and here; the listener does not block, so this
        // simply fails.
        if (client < 0) return;
        if (silent_) {
            // Taken, then held: nothing reaches the server, nothing comes back.
            auto c = std::make_unique<Connection>();
            c->client = client;
            c->stalled = true;
            connections_.push_back(std::move(c));
            return;
        }
        // Left blocking for the connect, so its outcome is known here; the whole loop waits
        // meanwhile. It turns non-blocking before the connection joins the loop.
        const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<uint16_t>(s_.target));
        // Done before connect(), because TCP settles its window scaling during the handshake.
        if (server >= 0) keepBufferSmall(server);
        if (server < 0 || ::connect(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            std::fprintf(stderr, "dav-fault-proxy: cannot reach 127.0.0.1:%d: %s\n", s_.target, std::strerror(errno));
            if (server >= 0) ::close(server);
            ::close(client);
            return;
        }
        ::fcntl(server, F_SETFL, ::fcntl(server, F_GETFL) | O_NONBLOCK);
        auto c = std::make_unique<Connection>();
        c->client = client;
        c->server = server;
        connections_.push_back(std::move(c));
    }

    // Writes come before reads, so queued bytes leave before more are taken in. The state is
    // checked again between the steps, as flush() and readClient() can close the connection and
    // readClient() can stall it.
    void serve(Connection& c, short clientEvents, short serverEvents) {
        // The reset at cutAt is up to loopOnce(); closing here on the client's hang-up would end
        // the connection early.
        if (c.cutting) return;
        if (c.stalled) {
            // Held until the client gives up.
            if (clientEvents & (POLLRDHUP | POLLHUP | POLLERR)) close(c, false);
            return;
        }
        if (clientEvents & POLLOUT) flush(c, c.client, c.toClient);
        if (serverEvents & POLLOUT) flush(c, c.server, c.toServer);
        if (c.dead) return;
        // The answer, or the server's last bytes, have been handed to the kernel, so an orderly
        // close still delivers them.
        if (c.closing && c.toClient.empty()) return close(c, false);
        // A hang-up or error goes to the read as well: recv() first gives the bytes still waiting
        // and then reports the end.
        if (clientEvents & (POLLIN | POLLHUP | POLLERR)) readClient(c);
        if (!c.dead && !c.stalled && (serverEvents & (POLLIN | POLLHUP | POLLERR))) readServer(c);
    }

    // Sends once and keeps what the kernel did not take at the front of the queue for a later
    // round. EAGAIN and EINTR change nothing; other errors close both sides.
    void flush(Connection& c, int fd, std::string& pending) {
        const ssize_t n = ::send(fd, pending.data(), pending.size(), MSG_NOSIGNAL);
        if (n > 0)
            pending.erase(0, static_cast<size_t>(n));
        else if (n < 0 && errno != EAGAIN && errno != EINTR)
            close(c, false);
    }

    void readClient(Connection& c) {
        char buffer[65536];
        const size_t room = readable(c.upAllowance, sizeof buffer);
        if (room == 0) return;  // slowed: its turn comes
        const ssize_t n = ::recv(c.client, buffer, room, 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return close(c, false);
        // Charged by what arrived rather than by what was asked for, so a short read does not cost
        // the rest of the allowance.
        if (n > 0) c.upAllowance -= static_cast<double>(n);
        if (n > 0) frame(c, buffer, static_cast<size_t>(n));
    }

    // Queues the server's bytes as they come, without looking at them: faults are chosen by
    // request, so responses need no framing.
    void readServer(Connection& c) {
        char buffer[65536];
        const size_t room = readable(c.downAllowance, sizeof buffer);
        if (room == 0) return;
        const ssize_t n = ::recv(c.server, buffer, room, 0);
        if (n > 0) c.downAllowance -= static_cast<double>(n);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
            // The server is done: hand on what it said, then close.
            c.closing = true;
            ::close(c.server);
            // Marks the side as gone: poll() then ignores its entry, and close() does not close
            // the number a second time.
            c.server = -1;
            return;
        }
        if (n > 0) c.toClient.append(buffer, static_cast<size_t>(n));
    }

    // Has a side effect, so it must be called once per request: a match uses up one of --times.
    // With 2, two matching requests take it to 1 and 0 and the third passes unharmed. Requests the
    // filters turn away do not count.
    bool hits(const std::string& method, const std::string& target) {
        if (s_.fault == Fault::None) return false;
        if (!s_.methods.empty() && !s_.methods.count(method)) return false;
        if (!s_.pathContains.empty() && target.find(s_.pathContains) == std::string::npos) return false;
        if (s_.times == 0) return false;
        if (s_.times > 0) --s_.times;
        return true;
    }

    // Runs the client's bytes through the request framing, passing them on
    // (or not) as the fault of the current request decides.
    void frame(Connection& c, const char* data, size_t n) {
        size_t i = 0;
        // A fault inside the buffer ends the loop, and the bytes after it are dropped.
        while (i < n && !c.dead && !c.stalled) {
            if (c.state == Connection::State::Head) {
                // The subtraction cannot wrap: a head that passed kMaxHead without its end has
                // closed the connection. The 4 leaves room for the closing blank line.
                const size_t take = std::min(n - i, kMaxHead - c.head.size() + 4);
                c.head.append(data + i, take);
                const size_t end = c.head.find("\r\n\r\n");
                if (end == std::string::npos) {
                    i += take;
                    if (c.head.size() > kMaxHead) return close(c, false);
                    continue;
                }
                // Bytes beyond the head go back to the loop.
                const size_t extra = c.head.size() - (end + 4);
                i += take - extra;
                c.head.resize(end + 4);
                startRequest(c);
                continue;
            }
            // In a body state at least one byte is used, so the loop moves forward.
            i += body(c, data + i, n - i);
        }
    }

    // Reads the method, target and body length from a complete head, decides on the fault and sets
    // the state in which body() goes on.
    void startRequest(Connection& c) {
        const std::string head = std::move(c.head);
        c.head.clear();
        const std::string method = head.substr(0, head.find(' '));
        const std::string lower = lowered(head);
        unsigned long long length = 0;
        bool chunked = false;
        // The line break in the search ties the name to the start of a header line. It and
        // "content-length:" make 17 characters; strtoull skips the spaces that follow.
        if (const size_t at = lower.find("\r\ncontent-length:"); at != std::string::npos)
            length = std::strtoull(lower.c_str() + at + 17, nullptr, 10);
        // "chunked" counts only when found before this header's own line end; at + 2 steps over
        // the break that starts the match.
        if (const size_t at = lower.find("\r\ntransfer-encoding:"); at != std::string::npos)
            chunked = lower.find("chunked", at) < lower.find("\r\n", at + 2);
        // The target lies between the first two spaces: for "PUT /a HTTP/1.1" it starts at 4 and
        // is "/a".
        const size_t targetStart = head.find(' ') == std::string::npos ? head.size() : head.find(' ') + 1;
        const std::string target = head.substr(targetStart, head.find(' ', targetStart) - targetStart);
        c.faulty = hits(method, target);
        c.answering = c.faulty && s_.fault == Fault::Answer;
        c.bodySeen = 0;
        if (c.faulty) std::printf("dav-fault-proxy: fault on %s\n", head.substr(0, head.find('\r')).c_str());
        std::fflush(stdout);
        // Handled before the head is queued, so the server does not see this request. Cut and
        // Reset at 0 bytes strike at the first body byte instead, and so spare a request without a
        // body.
        if (c.faulty && s_.fault == Fault::Stall && s_.bytes == 0) {
            stall(c);
            return;
        }
        if (!c.answering) c.toServer += head;
        // Chunked is tested first because it overrides a Content-Length in HTTP/1.1.
        if (chunked) {
            c.state = Connection::State::ChunkSize;
        } else if (length > 0) {
            c.state = Connection::State::Fixed;
            c.remaining = length;
        } else {
            // A request without a body is over with its head, so an answer of the proxy's own goes
            // out at once.
            endRequest(c);
        }
    }

    // Readies the framing for the next request on the connection. An answered request gets its
    // response here, after its body was read, and closing makes serve() end the connection once
    // that is written.
    void endRequest(Connection& c) {
        c.state = Connection::State::Head;
        if (!c.answering) return;
        const std::string text = std::to_string(s_.status) + " " + reasonOf(s_.status) + "\n";
        c.toClient += "HTTP/1.1 " + std::to_string(s_.status) + " " + reasonOf(s_.status) +
                      "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(text.size()) +
                      "\r\nConnection: close\r\n\r\n" + text;
        c.closing = true;
        c.answering = false;
    }

    // Takes body bytes of the current request from DATA; answers how many.
    size_t body(Connection& c, const char* data, size_t n) {
        size_t used = 0;
        switch (c.state) {
            case Connection::State::Fixed:
                // Takes no more than the body's rest; what follows in the buffer belongs to the
                // next request.
                used = static_cast<size_t>(std::min<unsigned long long>(n, c.remaining));
                c.remaining -= used;
                break;
            case Connection::State::ChunkData:
                used = static_cast<size_t>(std::min<unsigned long long>(n, c.remaining));
                c.remaining -= used;
                if (c.remaining == 0) c.state = Connection::State::ChunkSize;
                break;
            case Connection::State::ChunkSize:
            case Connection::State::Trailer: {
                // A line may arrive in pieces: without a line end the whole buffer is collected in
                // c.head and the state stays as it is.
                const char* nl = static_cast<const char*>(std::memchr(data, '\n', n));
                used = nl ? static_cast<size_t>(nl - data) + 1 : n;
                c.head.append(data, used);
                if (c.head.size() > kMaxHead) {
                    close(c, false);
                    return n;
                }
                break;
            }
            case Connection::State::Head: break;
        }
        // The fault is tried before the framing moves on. When it strikes, answering n tells
        // frame() that the buffer is used up.
        if (!pass(c, data, used)) return n;
        // After a chunk's last data byte the state is ChunkSize already, but c.head is empty; the
        // test for a full line keeps that from being read as a size.
        if (c.state == Connection::State::ChunkSize && !c.head.empty() && c.head.back() == '\n') {
            // Parsing stops at the first character that is no hex digit, so "1a;x" gives 26, and
            // 28 bytes follow with the line end.
            const unsigned long long size = std::strtoull(c.head.c_str(), nullptr, 16);
            // A blank line would parse as size 0 and end the body too early, so it is told apart
            // and skipped.
            const bool blank = c.head == "\r\n" || c.head == "\n";
            c.head.clear();
            if (!blank) {
                // Size 0 is the last chunk; trailer lines may follow, and the blank line after
                // them ends the request.
                if (size == 0)
                    c.state = Connection::State::Trailer;
                else {
                    c.state = Connection::State::ChunkData;
                    c.remaining = size + 2;  // data and its line end
                }
            }
        } else if (c.state == Connection::State::Trailer && !c.head.empty() && c.head.back() == '\n') {
            const bool blank = c.head == "\r\n" || c.head == "\n";
            c.head.clear();
            if (blank) endRequest(c);
        } else if (c.state == Connection::State::Fixed && c.remaining == 0) {
            endRequest(c);
        }
        return used;
    }

    // Passes USED body bytes on, unless the fault strikes inside them; false when it did.
    bool pass(Connection& c, const char* data, size_t used) {
        const bool partway = s_.fault == Fault::Stall || s_.fault == Fault::Cut || s_.fault == Fault::Reset;
        // Also true when the body reaches the mark exactly. A body shorter than the mark goes
        // through whole, though the request has used up one of --times.
        if (c.faulty && partway && c.bodySeen + used >= s_.bytes) {
            // With a mark of 1000, 900 bytes seen and 300 at hand, 100 are still taken and 200
            // dropped. bodySeen is below the mark or equal to it here, so the difference does not
            // wrap.
            const size_t before = static_cast<size_t>(s_.bytes - c.bodySeen);
            c.toServer.append(data, before);
            c.bodySeen = s_.bytes;
            if (s_.fault == Fault::Reset) {
                close(c, true);
            } else if (s_.fault == Fault::Cut) {
                cut(c);
            } else {
                // Sent now, because loopOnce() asks for no writes on a stalled connection and the
                // bytes before the mark would stay in the queue.
                flush(c, c.server, c.toServer);
                stall(c);
            }
            return false;
        }
        // Counted for an answered request too, but its bytes go no further.
        c.bodySeen += used;
        if (!c.answering) c.toServer.append(data, used);
        return true;
    }

    // Holds C; with --silent-after-stall every other connection too, and all to come.
    void stall(Connection& c) {
        c.stalled = true;
        // silent_ is set once and not cleared, so the message appears a single time and accept()
        // holds newcomers from then on.
        if (!s_.silentAfterStall || silent_) return;
        silent_ = true;
        // A connection being cut is left out, as its reset is already due.
        for (auto& other : connections_)
            if (!other->cutting) other->stalled = true;
        std::printf("dav-fault-proxy: silent from now on\n");
        std::fflush(stdout);
    }

    // RESET: the client sees a reset connection rather than an orderly end.
    void close(Connection& c, bool reset) {
        // A second call does nothing, so callers need not know whether a step before has closed
        // the connection.
        if (c.dead) return;
        if (reset) {
            // Lingering for 0 seconds makes close() drop unsent bytes and send a reset.
            const linger hard{1, 0};
            ::setsockopt(c.client, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
            if (c.server >= 0) ::setsockopt(c.server, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        }
        ::close(c.client);
        if (c.server >= 0) ::close(c.server);
        c.client = c.server = -1;
        // Erasing here would pull the object from under the callers and the loops over
        // connections_.
        c.dead = true;
    }

    Settings s_;
    int listener_ = -1;
    int port_ = 0;
    bool silent_ = false;
    // Positions in the poll list are worked out from the order here, so within a round connections
    // may be appended but not moved.
    std::vector<std::unique_ptr<Connection>> connections_;
};

}  // namespace

int main(int argc, char** argv) {
    Settings settings;
    bool done = false;
    const int status = parseArguments(argc, argv, settings, done);
    // Help ends with status 0 and DONE set, a wrong command line with a status other than 0;
    // otherwise the proxy starts.
    if (done || status != 0) return status;
    return Proxy(std::move(settings)).run();
}
