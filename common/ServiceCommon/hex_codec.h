#pragma once
// Hexadecimal text to and from bytes.
//
// Guarantees: nothing here throws on bad input. A text that is not wholly
// made of hex digits (either case) in whole pairs decodes to an empty buffer,
// which callers treat as "missing" (for instance a missing key).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace VelmoraServiceCommon {

// Two hex digits per byte, high nibble first; lower case unless UPPERCASE.
std::string hex_encode(const std::vector<uint8_t>& bytes, bool upperCase = false);
std::string hex_encode(const uint8_t* bytes, size_t length, bool upperCase = false);

// As hex_encode, but bytes 0 to 15 are written with a single digit. The text
// cannot be decoded unambiguously; it exists for identifiers made that way.
std::string hex_encode_wo_allign(const std::vector<uint8_t>& bytes, bool upperCase = false);

// Pairs of hex digits to bytes. Empty for an odd length or any character that
// is not a hex digit.
std::vector<uint8_t> hex_decode(std::string_view text);

// One byte (0 to 15) per hex digit. Empty when any character is not a hex digit.
std::vector<uint8_t> hex_decode_each_character(std::string_view text);

}  // namespace VelmoraServiceCommon
