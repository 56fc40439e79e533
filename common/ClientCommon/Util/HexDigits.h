#pragma once
// Single hex digits, shared by the codecs.

#include <cstddef>
#include <string_view>

namespace KX {

inline constexpr char kLowerHexDigits[] = "0123456789abcdef";
inline constexpr char kUpperHexDigits[] = "0123456789ABCDEF";

// The value of a hex digit of either case, or -1.
constexpr int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The byte a "%" escape at AT of TEXT names ("%" and two hex digits), or -1
// when there is no such escape there (also when the text ends too early).
constexpr int percentEscapeValue(std::string_view text, size_t at) {
    if (at + 2 >= text.size() || text[at] != '%') return -1;
    int hi = hexDigitValue(text[at + 1]);
    int lo = hexDigitValue(text[at + 2]);
    return hi < 0 || lo < 0 ? -1 : hi << 4 | lo;
}

}  // namespace KX
