/*
 * Checks and repairs UTF-8 text and converts ISO 8859-1 to it. validUTF8SequenceLength() holds the
 * rules for a single sequence; the validity check and the replacement both walk the text by the
 * length it answers, with 0 marking a bad byte.
 */
#include "common/ClientCommon/Util/UTF8.h"

#include <cstdint>
#include <cstring>

namespace KX {

size_t validUTF8SequenceLength(std::string_view bytes) {
    if (bytes.empty()) return 0;
    const auto c = static_cast<unsigned char>(bytes[0]);
    if (c < 0x80) return 1;
    size_t length = 0;
    // Later bytes always use 80 to BF; only the second byte's range narrows for certain lead
    // bytes.
    unsigned char min2 = 0x80, max2 = 0xBF;  // allowed range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        if (c == 0xE0) min2 = 0xA0;  // no overlong forms
        if (c == 0xED) max2 = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        if (c == 0xF0) min2 = 0x90;  // no overlong forms
        if (c == 0xF4) max2 = 0x8F;  // nothing above U+10FFFF
    } else {
        // Covers stray continuation bytes (80 to BF), C0 and C1, which could only start overlong
        // forms, and F5 to FF.
        return 0;
    }
    // Must come before the reads below, which rely on LENGTH bytes being there.
    if (bytes.size() < length) return 0;
    const auto second = static_cast<unsigned char>(bytes[1]);
    if (second < min2 || second > max2) return 0;
    for (size_t k = 2; k < length; ++k) {
        const auto b = static_cast<unsigned char>(bytes[k]);
        if (b < 0x80 || b > 0xBF) return 0;
    }
    return length;
}

bool isValidUTF8(std::string_view bytes) {
    while (!bytes.empty()) {
        // Runs of ASCII, the bulk of most text, eight bytes at a time.
        uint64_t eight;
        // ASCII bytes have a clear top bit, which the mask tests in all eight at once, whatever
        // the byte order. memcpy permits an unaligned start.
        if (bytes.size() >= 8 && (std::memcpy(&eight, bytes.data(), 8), (eight & 0x8080808080808080u) == 0)) {
            bytes.remove_prefix(8);
            continue;
        }
        const size_t length = validUTF8SequenceLength(bytes);
        if (length == 0) return false;
        bytes.remove_prefix(length);
    }
    return true;
}

std::string replacingInvalidUTF8(std::string_view bytes) {
    if (isValidUTF8(bytes)) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() + 8);
    while (!bytes.empty()) {
        const size_t length = validUTF8SequenceLength(bytes);
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            // Dropping a single byte lets the next valid character survive: E2 82 41 gives two
            // U+FFFD and then "A".
            bytes.remove_prefix(1);
        } else {
            out.append(bytes.substr(0, length));
            bytes.remove_prefix(length);
        }
    }
    return out;
}

std::string latin1ToUTF8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out += ch;
        } else {
            // The top two bits go into the lead byte and the low six into the second: E9 becomes
            // C3 A9.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string utf8OrLatin1(std::string_view bytes) {
    return isValidUTF8(bytes) ? std::string(bytes) : latin1ToUTF8(bytes);
}

}  // namespace KX
