/*
 * Walks the text one UTF-8 sequence at a time and copies, doubles or hex-escapes it, so the result
 * can grow to four times the input.
 */
#include "tools/common/PrintableText.h"

#include "common/ClientCommon/Util/UTF8.h"

namespace tools {

namespace {

void appendEscaped(std::string& into, std::string_view bytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        into += "\\x";
        into += kHex[byte >> 4];
        into += kHex[byte & 0xF];
    }
}

// U+0080..U+009F are encoded as C2 80..C2 9F; from C2 A0 on the characters are no controls.
bool isC1Control(std::string_view sequence) {
    return sequence.size() == 2 && static_cast<unsigned char>(sequence[0]) == 0xC2 &&
           static_cast<unsigned char>(sequence[1]) < 0xA0;
}

}  // namespace

std::string printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const auto byte = static_cast<unsigned char>(text.front());
        const std::size_t length = KX::validUTF8SequenceLength(text);
        // An invalid byte is taken alone, so the loop moves on and decoding starts afresh at the
        // next byte.
        const std::string_view sequence = text.substr(0, length == 0 ? 1 : length);
        if (byte == '\\')
            out += "\\\\";
        else if (length == 0 || byte < 0x20 || byte == 0x7F || isC1Control(sequence))
            appendEscaped(out, sequence);
        else
            out += sequence;
        text.remove_prefix(sequence.size());
    }
    return out;
}

}  // namespace tools
