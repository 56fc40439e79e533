#pragma once
// The address a person may give for the watch in place of the one its
// record holds: an IPv4 address in dotted-quad form, an IPv6 address (plain
// or in square brackets, without a zone) or a host name (letters, digits and
// hyphens in dot-separated labels of at most 63 characters, none beginning or
// ending with a hyphen, 253 characters in all, an optional final dot, and a
// last label that is not all digits, so that "192.168.1" is no host name).
//
// Guarantees: pure functions of their text, any thread; nothing is thrown
// beyond std::bad_alloc.

#include <optional>
#include <string>

class KXWatchAddress {
public:
    // TEXT without the spaces around it when that is an address as above
    // (an IPv6 address without its brackets); none otherwise.
    static std::optional<std::string> validated(const std::string& text);

    static bool isIPv4Address(const std::string& text);
    static bool isIPv6Address(const std::string& text);
    static bool isHostName(const std::string& text);
};
