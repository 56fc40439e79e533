// Multicast DNS answers as the resolver hears them: the name reader at every
// offset, the answer finder, and a resolver's datagram handling. Property: a
// name that is read is at most 255 bytes and its end lies inside the packet;
// an address found is a dotted IPv4 address.

#include <cstdio>

#include "common/ClientCommon/Music/MDNS/MDNSResolver.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput input(data, size);
    const std::string name = input.piece(80);
    const std::string packet = input.rest();
    const auto* start = reinterpret_cast<const uint8_t*>(packet.data());
    const auto* end = start + packet.size();

    for (std::size_t at = 0; at < packet.size() && at < 600; ++at) {
        std::string text;
        const auto last = Music::readNodeName(start, end, at, text);
        if (last) {
            fuzz::fuzzCheck(*last < packet.size(), "a name ends outside the packet");
            fuzz::fuzzCheck(text.size() <= 255, "a name is longer than 255 bytes");
        } else {
            fuzz::fuzzCheck(text.empty(), "a malformed name left text behind");
        }
    }
    const auto address = Music::findAddress(start, packet.size(), name, [](uint16_t) { return true; });
    if (address) {
        unsigned a, b, c, d;
        char tail;
        fuzz::fuzzCheck(std::sscanf(address->c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &tail) == 4 && a < 256 &&
                            b < 256 && c < 256 && d < 256,
                        "an address found is not a dotted IPv4 address");
    }
    Music::MDNSResolver resolver;
    (void)resolver.handleDatagram(start, packet.size(), name);
    (void)Music::makeQueryPacket(name, 7);
    return 0;
}
