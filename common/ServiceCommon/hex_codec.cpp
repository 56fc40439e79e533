/*
 * Turns bytes into hex text and back, with two digits per byte or in looser forms. The functions
 * share no state, and the decoders answer bad text with an empty vector, just as they do empty
 * text.
 */
#include "common/ServiceCommon/hex_codec.h"

#include "common/ClientCommon/Util/HexDigits.h"

namespace VelmoraServiceCommon {
namespace {

const char* digits(bool upperCase) { return upperCase ? KX::kUpperHexDigits : KX::kLowerHexDigits; }

}  // namespace

std::string hex_encode(const uint8_t* bytes, size_t length, bool upperCase) {
    const char* d = digits(upperCase);
    std::string out;
    out.resize(length * 2);
    for (size_t i = 0; i < length; ++i) {
        out[2 * i] = d[bytes[i] >> 4];
        out[2 * i + 1] = d[bytes[i] & 0x0F];
    }
    return out;
}

std::string hex_encode(const std::vector<uint8_t>& bytes, bool upperCase) {
    return hex_encode(bytes.data(), bytes.size(), upperCase);
}

// Drops the leading zero of bytes below 0x10, so {0x0A, 0x1B} gives "a1b" in lower case; byte
// boundaries are lost, so hex_decode cannot reliably reverse it.
std::string hex_encode_wo_allign(const std::vector<uint8_t>& bytes, bool upperCase) {
    const char* d = digits(upperCase);
    std::string out;
    out.reserve(bytes.size() * 2);
    for (uint8_t b : bytes) {
        if (b > 0x0F) out.push_back(d[b >> 4]);
        out.push_back(d[b & 0x0F]);
    }
    return out;
}

std::vector<uint8_t> hex_decode(std::string_view text) {
    if (text.size() % 2 != 0) return {};
    std::vector<uint8_t> out(text.size() / 2);
    for (size_t i = 0; i < out.size(); ++i) {
        int hi = KX::hexDigitValue(text[2 * i]);
        int lo = KX::hexDigitValue(text[2 * i + 1]);
        if (hi < 0 || lo < 0) return {};
        // The first digit is the high half: "1f" gives 1 << 4 | 15 = 31.
        out[i] = static_cast<uint8_t>(hi << 4 | lo);
    }
    return out;
}

// Each digit becomes its own byte, so "1f" gives {1, 15} and odd lengths are accepted.
std::vector<uint8_t> hex_decode_each_character(std::string_view text) {
    std::vector<uint8_t> out(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        int v = KX::hexDigitValue(text[i]);
        if (v < 0) return {};
        out[i] = static_cast<uint8_t>(v);
    }
    return out;
}

}  // namespace VelmoraServiceCommon
