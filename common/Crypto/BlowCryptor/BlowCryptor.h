#pragma once
// Base64 and the Blowfish text cipher of the per-user store and of the
// authentication text that web pages hand over.
//
// Enciphered text: the plain text cut into chunks of 64 bytes, each padded
// with zero bytes to 64, enciphered with Blowfish in CBC mode (chaining value
// eight zero bytes at the start of each call, carried from chunk to chunk) and
// written as 88 characters of standard Base64. Plain text holding a zero byte
// comes back cut at it; any other text comes back exactly.
//
// Guarantees: Base64 functions never throw. blowDecrypt throws only
// BlowCryptorException, for text that is not of the format above (a piece
// that decodes to more than 64 bytes) and when memory runs out; pieces that
// are not Base64 at all add nothing.

#include <cstddef>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

class BlowCryptorException : public std::exception {
public:
    const char* what() const noexcept override { return "BlowCryptorException"; }
};

// Standard Base64 with "=" padding on one line; empty for no bytes.
std::string base64Encode(const void* bytes, size_t length);
inline std::string base64Encode(std::string_view bytes) { return base64Encode(bytes.data(), bytes.size()); }

// The bytes of standard, padded Base64 text on one line. Empty for anything
// else: a length that is not a multiple of four, a character outside the
// alphabet, padding that is not at the end, or white space.
std::vector<char> base64Decode(std::string_view text);

// Enciphers TEXT with KEY (its bytes; Blowfish uses at most the first 72).
std::string blowEncrypt(const std::string& text, const std::string& key);
// Deciphers text made by blowEncrypt. Throws BlowCryptorException (only).
std::string blowDecrypt(const std::string& text, const std::string& key);
// The worker of both: a non-zero DIRECTION enciphers, zero deciphers.
std::string blowEncrypt(const std::string& text, const std::string& key, int direction);
