#pragma once
// MD5 digests as 32 hex digits (upper case unless asked otherwise).
//
// Guarantees: nothing throws. A digest that cannot be made (the digest is
// unavailable in this OpenSSL set-up) is the empty text, or no value for files.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class KXHash {
public:
    // The digest of the file a "file:" URL names, read in blocks of 4096
    // bytes; no value for another URL, a file that cannot be opened or read,
    // or something that is not a regular file.
    static std::optional<std::string> md5HashOfFileAtURL(const std::string& url);
    static std::optional<std::string> md5HashOfFileAtPath(const std::string& path);
    // The digest of the whole regular file open at DESCRIPTOR, read from its
    // start with pread (its file position is left as it is).
    static std::optional<std::string> md5HashOfDescriptor(int descriptor);

    static std::string md5HashOfData(const std::vector<uint8_t>& data, bool upperCase = true);
    static std::string md5HashOfData(const void* bytes, size_t length, bool upperCase = true);
    // The digest of the text's bytes (UTF-8).
    static std::string md5HashOfString(std::string_view text, bool upperCase = true);
};
