/*
 * Percent-encodes text byte by byte and decodes it again, with no state kept between calls.
 * UrlDecode() restores what UrlEncode() wrote: a literal "+" is written as "%2b", so it can't be
 * confused with the "+" that decodes to a space.
 */
#include "common/ClientCommon/UrlCodec.h"

#include "common/ClientCommon/Util/HexDigits.h"

namespace VelmoraClientCommon {
namespace {

bool isUnreserved(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    switch (c) {
        case '!':
        case '\'':
        case '(':
        case ')':
        case '*':
        case '~': return true;
        default: return false;
    }
}

}  // namespace

std::string CharToHex(unsigned char byte) { return {KX::kLowerHexDigits[byte >> 4], KX::kLowerHexDigits[byte & 0x0F]}; }

std::string UrlEncode(std::string_view text) {
    std::string out;
    // Three characters per byte is the longest the output can get, so the appends never
    // reallocate.
    out.reserve(text.size() * 3);
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        if (isUnreserved(c)) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(KX::kLowerHexDigits[c >> 4]);
            out.push_back(KX::kLowerHexDigits[c & 0x0F]);
        }
    }
    return out;
}

std::string UrlDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '+') {
            out.push_back(' ');
        } else if (int byte = KX::percentEscapeValue(text, i); byte >= 0) {
            out.push_back(static_cast<char>(byte));
            // Skips the two digits; the loop's own ++i passes the "%", so "%41b" goes on at "b".
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

}  // namespace VelmoraClientCommon
