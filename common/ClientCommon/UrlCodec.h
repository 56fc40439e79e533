#pragma once
// Percent-encoding of URL text.
//
// Guarantees: total functions, nothing throws, nothing reads past the input.

#include <string>
#include <string_view>

namespace VelmoraClientCommon {

// Copies ASCII letters, digits and ! ' ( ) * ~; every other byte (space,
// "-", ".", "_" and all bytes above 127 included) becomes "%" and two
// lower-case hex digits.
std::string UrlEncode(std::string_view text);

// The two lower-case hex digits of BYTE, high nibble first.
std::string CharToHex(unsigned char byte);

// "+" becomes a space and "%" with two hex digits the byte they name. A "%"
// not followed by two hex digits (also at the end of the text) is copied
// unchanged, as is every other byte.
std::string UrlDecode(std::string_view text);

}  // namespace VelmoraClientCommon
