// mdns-responder: a small multicast DNS responder that answers A queries for
// one host name. Meant for tests inside a network namespace of their own
// (it joins 224.0.0.251 on the default interface and answers there).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/AtomicFile.h"

namespace {

// Waits on UDP port 5353 for DNS queries and answers those whose first question matches the
// configured name, ignoring letter case. main reads the options, binds the socket and joins the
// group, starts the optional noise thread, writes the ready file, and then handles one datagram at
// a time. For each datagram, questionName extracts the name, answer builds the reply bytes with
// put16 and putName, and a lambda sends them. The noise thread and the receive loop send through
// the same socket, and an atomic flag tells the thread to end.
void usage(std::ostream& out) {
    out << "Usage: mdns-responder --name NAME --address A.B.C.D [options]\n"
           "\n"
           "Answers multicast DNS queries of type A for NAME (any letter case) with the address.\n"
           "  --mode unicast    reply to the query's source port, echoing its identifier (default)\n"
           "  --mode multicast  reply to 224.0.0.251:5353 with identifier 0, as multicast DNS does\n"
           "  --mode both       both of the above\n"
           "  --foreign         before each answer, also send answers that must be ignored: another\n"
           "                    name, a foreign identifier with a wrong address, an AAAA record, and a\n"
           "                    datagram whose compression pointer loops\n"
           "  --noise-ms N      every N ms send an unrelated answer to the group (a busy network)\n"
           "  --ready-file F    write F once listening\n"
           "Run it only inside a network namespace made for a test: it sends to the multicast group.\n";
}

// Read by the noise thread before each datagram and set by main when the ready file cannot be
// written; atomic because two threads touch it.
std::atomic<bool> stopping{false};

// High byte first, the network order of DNS fields: 0x8400 goes out as 84 00.
void put16(std::vector<uint8_t>& p, unsigned v) {
    p.push_back(static_cast<uint8_t>(v >> 8));
    p.push_back(static_cast<uint8_t>(v & 0xff));
}

// Writes each dot-separated label behind its length byte, then a zero byte: "a.local" becomes 1 a
// 5 local 0. That is two bytes more than the text when there is no trailing dot, a sum main relies
// on to find the answer's name.
void putName(std::vector<uint8_t>& p, const std::string& name) {
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t dot = name.find('.', start);
        if (dot == std::string::npos) dot = name.size();
        p.push_back(static_cast<uint8_t>(dot - start));
        p.insert(p.end(), name.begin() + static_cast<long>(start), name.begin() + static_cast<long>(dot));
        start = dot + 1;
    }
    p.push_back(0);
}

// An answer datagram: header, optionally the question echoed, one record.
std::vector<uint8_t> answer(uint16_t id, const std::string& name, uint16_t type, const std::vector<uint8_t>& data,
                            bool echoQuestion) {
    std::vector<uint8_t> p;
    put16(p, id);
    // Response and authoritative bits. The response bit also makes questionName drop this
    // program's own datagrams when the group delivers them back.
    put16(p, 0x8400);
    put16(p, echoQuestion ? 1 : 0);
    put16(p, 1);
    put16(p, 0);
    put16(p, 0);
    if (echoQuestion) {
        putName(p, name);
        put16(p, 1);
        put16(p, 1);
        // Two high bits mark a compression pointer and the rest is an offset: 0x00c is 12, just
        // past the fixed header, where the question's name starts.
        put16(p, 0xc00c);  // the answer's name points at the question's
    } else {
        putName(p, name);
    }
    put16(p, type);
    put16(p, 0x8001);  // IN with the cache-flush bit
    // The time to live is 32 bits wide, sent as two halves: 0 and 120 make 120 seconds.
    put16(p, 0);
    put16(p, 120);
    put16(p, static_cast<unsigned>(data.size()));
    p.insert(p.end(), data.begin(), data.end());
    return p;
}

// The name of the first question of a query, or "".
std::string questionName(const uint8_t* d, std::size_t n) {
    // Needs more than the 12 header bytes, a clear response bit and a nonzero question count, so
    // the indexing below stays inside the datagram.
    if (n <= 12 || (d[2] & 0x80) != 0 || ((d[4] << 8) | d[5]) == 0) return {};
    std::string name;
    std::size_t at = 12;
    while (at < n && d[at] != 0) {
        const std::size_t len = d[at];
        // A length above 63 is no plain label, which rules out compression pointers too; the
        // second test keeps the label's bytes within the datagram.
        if (len > 63 || at + 1 + len > n) return {};
        if (!name.empty()) name += '.';
        name.append(reinterpret_cast<const char*>(d + at + 1), len);
        at += 1 + len;
    }
    // Without a terminating zero inside the datagram the name is cut short and counts as none.
    return at < n ? name : std::string();
}

}  // namespace

int main(int argc, char** argv) {
    std::string name, address, mode = "unicast", readyFile;
    bool foreign = false;
    int noiseMs = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the next argument and moves i past it, so the loop does not read a value as an
        // option.
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::cerr << "mdns-responder: " << a << " needs a value\n";
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--help" || a == "-h") {
            usage(std::cout);
            return 0;
        } else if (a == "--name")
            name = value();
        else if (a == "--address")
            address = value();
        else if (a == "--mode")
            mode = value();
        else if (a == "--foreign")
            foreign = true;
        else if (a == "--noise-ms")
            noiseMs = std::atoi(value().c_str());
        else if (a == "--ready-file")
            readyFile = value();
        else {
            std::cerr << "mdns-responder: unknown option \"" << a << "\" (see --help)\n";
            return 2;
        }
    }
    in_addr ip{};
    // inet_pton gives 1 only for a valid dotted address, so a missing --address fails here as
    // well.
    if (name.empty() || inet_pton(AF_INET, address.c_str(), &ip) != 1 ||
        (mode != "unicast" && mode != "multicast" && mode != "both")) {
        std::cerr
            << "mdns-responder: --name and a dotted --address are required, --mode is unicast, multicast or both\n";
        return 2;
    }
    signal(SIGPIPE, SIG_IGN);
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    const int on = 1;
    // Both reuse options must be set before bind to let other sockets share port 5353 on this
    // host.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
    const unsigned char loop = 1;
    // Lets group members on this same host receive what is sent here.
    setsockopt(fd, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop);
    ip_mreq membership{};
    inet_pton(AF_INET, "224.0.0.251", &membership.imr_multiaddr);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(5353);
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof membership) != 0) {
        std::perror("mdns-responder: cannot listen on 224.0.0.251:5353");
        return 1;
    }
    sockaddr_in group{};
    group.sin_family = AF_INET;
    group.sin_port = htons(5353);
    group.sin_addr = membership.imr_multiaddr;
    const auto sendTo = [fd](const std::vector<uint8_t>& p, const sockaddr_in& to) {
        sendto(fd, p.data(), p.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    };
    std::thread noise;
    // Text without a leading number becomes 0, which starts no thread.
    if (noiseMs > 0)
        noise = std::thread([&] {
            while (!stopping) {
                sendTo(answer(0, "noise.local", 1, {10, 0, 0, 1}, false), group);
                std::this_thread::sleep_for(std::chrono::milliseconds(noiseMs));
            }
        });
    // Written only after bind and the group join have succeeded, so whoever waits for the file can
    // send queries at once.
    if (!readyFile.empty()) {
        if (const auto written = platform::AtomicFile::write(readyFile, "ready\n", {.mode = 0644}); !written) {
            std::cerr << "mdns-responder: cannot write the ready file: " << written.error().message << "\n";
            stopping = true;
            // The thread uses main's locals by reference and must end before they go; destroying a
            // joinable std::thread would terminate the program. The wait can last one noise
            // interval.
            if (noise.joinable()) noise.join();
            return 1;
        }
    }
    const std::vector<uint8_t> addressBytes(reinterpret_cast<uint8_t*>(&ip), reinterpret_cast<uint8_t*>(&ip) + 4);
    uint8_t buffer[2048];
    for (;;) {
        sockaddr_in from{};
        // recvfrom overwrites the length, so it is set afresh on each pass.
        socklen_t fromLength = sizeof from;
        const ssize_t n = recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n < 0) continue;
        const std::string asked = questionName(buffer, static_cast<std::size_t>(n));
        if (asked.empty() || strcasecmp(asked.c_str(), name.c_str()) != 0) continue;
        const uint16_t id = static_cast<uint16_t>((buffer[0] << 8) | buffer[1]);
        // A source port other than 5353 marks a simple resolver that expects its reply at that
        // port.
        const bool legacy = ntohs(from.sin_port) != 5353;
        if (foreign) {
            const sockaddr_in& to = legacy ? from : group;
            sendTo(answer(id, "other." + asked, 1, {10, 9, 9, 8}, true), to);
            // XOR with a nonzero constant always changes the identifier: 0x1234 becomes 0x486e.
            sendTo(answer(static_cast<uint16_t>(id ^ 0x5a5a), asked, 1, {10, 9, 9, 9}, true), to);
            sendTo(answer(id, asked, 28, std::vector<uint8_t>(16, 0xfe), true), to);
            // An A record with three address bytes instead of four, and a data length that says 3.
            sendTo(answer(id, asked, 1, {10, 9, 9}, true), to);
            std::vector<uint8_t> looping = answer(id, asked, 1, {10, 9, 9, 7}, true);
            // Header, encoded name (text plus 2), then question type and class (4). For "a.local"
            // that is 12 + 9 + 4 = 25, so the pointer bytes become c0 19 and refer to themselves.
            const std::size_t pointer = 12 + asked.size() + 2 + 4;  // the answer's name: point it at itself
            looping[pointer] = static_cast<uint8_t>(0xc0 | (pointer >> 8));
            looping[pointer + 1] = static_cast<uint8_t>(pointer & 0xff);
            sendTo(looping, to);
            std::vector<uint8_t> truncated = answer(id, asked, 1, {10, 9, 9, 6}, true);
            // The data length still says 4, but only two address bytes remain.
            truncated.resize(truncated.size() - 2);
            sendTo(truncated, to);
        }
        // The genuine answers come after the decoys, so a client that accepts the first datagram
        // it sees is caught out. Answers reuse the name as asked, which keeps the query's letter
        // case.
        if ((mode == "unicast" || mode == "both") && legacy) sendTo(answer(id, asked, 1, addressBytes, true), from);
        if (mode == "multicast" || mode == "both") sendTo(answer(0, asked, 1, addressBytes, false), group);
    }
}
