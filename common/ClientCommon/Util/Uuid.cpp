#include "common/ClientCommon/Util/Uuid.h"

#include "common/ClientCommon/Util/HexDigits.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <random>

namespace KX {
namespace {

void fillRandom(std::array<uint8_t, 16>& bytes) {
    size_t filled = 0;
    while (filled < bytes.size()) {
        ssize_t n = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (n > 0) {
            filled += static_cast<size_t>(n);
        } else if (n < 0 && errno != EINTR) {
            break;
        }
    }
    if (filled == bytes.size()) return;
    // No getrandom (very old kernels): the C++ library's device source, or,
    // should that fail too, a generator seeded from the clock and the stack's
    // address, so that an identifier is still made and nothing throws.
    try {
        std::random_device device;
        for (auto& b : bytes) b = static_cast<uint8_t>(device());
    } catch (...) {
        std::seed_seq seed{static_cast<uint64_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count()),
                           static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&bytes))};
        std::mt19937_64 generator(seed);
        for (auto& b : bytes) b = static_cast<uint8_t>(generator());
    }
}

}  // namespace

std::string Uuid::generate() {
    std::array<uint8_t, 16> bytes{};
    fillRandom(bytes);
    bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    std::string out;
    out.reserve(36);
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
        out.push_back(kLowerHexDigits[bytes[i] >> 4]);
        out.push_back(kLowerHexDigits[bytes[i] & 0x0F]);
    }
    return out;
}

}  // namespace KX
