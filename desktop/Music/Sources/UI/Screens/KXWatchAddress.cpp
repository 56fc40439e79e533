/*
 * Decides whether typed text can stand as a network address. validated() strips the whitespace at
 * both ends, takes text in square brackets as IPv6 or nothing, and tries the rest as IPv4, IPv6
 * and then host name. Address literals are judged by inet_pton, host names label by label; no name
 * is looked up. The result is the stripped text itself, not a normalised form.
 */
#include "desktop/Music/Sources/UI/Screens/KXWatchAddress.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>

namespace {

constexpr size_t kMaxHostNameLength = 253;
constexpr size_t kMaxLabelLength = 63;

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string trimmed(const std::string& text) {
    size_t begin = 0, end = text.size();
    while (begin < end && isSpace(text[begin])) ++begin;
    while (end > begin && isSpace(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

// The cast matters: isalnum() is undefined for the negative values a plain char can hold.
bool isAsciiAlnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

bool isLabel(const std::string& label) {
    if (label.empty() || label.size() > kMaxLabelLength) return false;
    if (label.front() == '-' || label.back() == '-') return false;
    return std::all_of(label.begin(), label.end(), [](char c) { return isAsciiAlnum(c) || c == '-'; });
}

bool isAllDigits(const std::string& label) {
    return std::all_of(label.begin(), label.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

bool KXWatchAddress::isIPv4Address(const std::string& text) {
    in_addr address{};
    // inet_pton stops at the first NUL, so text with one inside would otherwise pass on its
    // leading part alone.
    return text.find('\0') == std::string::npos && inet_pton(AF_INET, text.c_str(), &address) == 1;
}

bool KXWatchAddress::isIPv6Address(const std::string& text) {
    in6_addr address{};
    // The length 2 keeps the NUL in the search set; from the bare literal the set would be "%"
    // only.
    return text.find_first_of(std::string("%\0", 2)) == std::string::npos &&
           inet_pton(AF_INET6, text.c_str(), &address) == 1;
}

bool KXWatchAddress::isHostName(const std::string& text) {
    std::string name = text;
    // Just one final dot is dropped: "a.." leaves "a.", whose empty last label fails.
    if (!name.empty() && name.back() == '.') name.pop_back();
    if (name.empty() || name.size() > kMaxHostNameLength) return false;
    std::string last;
    for (size_t from = 0;;) {
        const size_t dot = name.find('.', from);
        last = name.substr(from, dot == std::string::npos ? std::string::npos : dot - from);
        if (!isLabel(last)) return false;
        if (dot == std::string::npos) break;
        from = dot + 1;
    }
    return !isAllDigits(last);
}

std::optional<std::string> KXWatchAddress::validated(const std::string& text) {
    const std::string address = trimmed(text);
    // "[]" is too short for this branch and fails the checks below instead.
    if (address.size() > 2 && address.front() == '[' && address.back() == ']') {
        const std::string inner = address.substr(1, address.size() - 2);
        if (isIPv6Address(inner)) return inner;
        return std::nullopt;
    }
    if (isIPv4Address(address) || isIPv6Address(address) || isHostName(address)) return address;
    return std::nullopt;
}
