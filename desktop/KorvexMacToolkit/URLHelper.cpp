/*
 * Builds and reads URL text by plain searching, with no shared state, so calls may come in any
 * order. The two look-ups by key run through one walker over the query's "&"-separated parts,
 * whose callback ends the walk by answering true. Appending checks its finished text with the same
 * validity test callers can use. The file-path function is the one that decodes percent escapes;
 * the others hand text back as written.
 */
#include "desktop/KorvexMacToolkit/URLHelper.h"

#include "common/ClientCommon/Util/HexDigits.h"

#include <string_view>

namespace {

constexpr size_t npos = std::string_view::npos;

std::string_view trimmedSlashes(std::string_view text) {
    size_t begin = text.find_first_not_of('/');
    // Text that is empty or all slashes has no other character to find, so it ends here, before
    // the subtraction below.
    if (begin == npos) return {};
    size_t end = text.find_last_not_of('/');
    return text.substr(begin, end - begin + 1);
}

// The query: after the first "?", up to a "#".
std::optional<std::string_view> queryOf(std::string_view url) {
    size_t q = url.find('?');
    if (q == npos) return std::nullopt;
    std::string_view query = url.substr(q + 1);
    // Without a "#", find gives npos and substr keeps the whole rest.
    return query.substr(0, query.find('#'));
}

// Calls FOUND(value) for each parameter named KEY until it answers true.
template <typename Found>
bool forEachParameterNamed(std::string_view url, std::string_view key, Found&& found) {
    std::optional<std::string_view> query = queryOf(trimmedSlashes(url));
    if (!query || key.empty()) return false;
    std::string_view rest = *query;
    for (;;) {
        size_t amp = rest.find('&');
        std::string_view part = rest.substr(0, amp);
        // The size test comes first so that reading the character after the key stays in bounds.
        // For key "a", "a=1" gives "1" and "a=" gives an empty value, while "ab=1" and a bare "a"
        // do not match.
        if (part.size() > key.size() && part.substr(0, key.size()) == key && part[key.size()] == '=') {
            if (found(part.substr(key.size() + 1))) return true;
        }
        if (amp == npos) return false;
        rest.remove_prefix(amp + 1);
    }
}

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isUrlChar(char c) {
    if (isAlpha(c) || isDigit(c)) return true;
    // "%" is left out on purpose: isValidURL() must check the digits after it.
    return std::string_view("-._~:/?#[]@!$&'()*+,;=").find(c) != npos;
}

}  // namespace

bool URLHelper::isValidURL(const std::string& text) {
    size_t colon = text.find(':');
    if (colon == npos || colon == 0 || !isAlpha(text[0])) return false;
    for (size_t i = 1; i < colon; ++i) {
        char c = text[i];
        if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return false;
    }
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%') {
            // The index moves on by one only; the two hex digits then pass as ordinary URL
            // characters.
            if (KX::percentEscapeValue(text, i) < 0) return false;
        } else if (!isUrlChar(text[i])) {
            return false;
        }
    }
    return true;
}

std::optional<std::string> URLHelper::URLByAppendingGETParameter(const std::string& url, const std::string& key,
                                                                 const std::string& value) {
    if (url.empty()) return std::nullopt;
    std::string text(trimmedSlashes(url));
    text += text.find('?') == npos ? '?' : '&';
    text += key;
    text += '=';
    text += value;
    if (!isValidURL(text)) return std::nullopt;
    return text;
}

bool URLHelper::UrlContainsGETParameter(const std::string& url, const std::string& key) {
    return forEachParameterNamed(url, key, [](std::string_view) { return true; });
}

std::optional<std::string> URLHelper::fetchGETParameterFromUrl(const std::string& url, const std::string& key) {
    std::optional<std::string> result;
    forEachParameterNamed(url, key, [&](std::string_view value) {
        result = std::string(value);
        return true;
    });
    return result;
}

std::optional<std::string> URLHelper::filePathFromFileURL(const std::string& url) {
    std::string_view rest(url);
    auto startsWithNoCase = [](std::string_view s, std::string_view prefix) {
        if (s.size() < prefix.size()) return false;
        for (size_t i = 0; i < prefix.size(); ++i) {
            char c = s[i];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            // Only the text is lowered, so the prefix must be given in lower case.
            if (c != prefix[i]) return false;
        }
        return true;
    };
    if (!startsWithNoCase(rest, "file://")) return std::nullopt;
    rest.remove_prefix(7);
    // Nine characters, not ten: the slash after "localhost" stays as the start of the path.
    if (startsWithNoCase(rest, "localhost/")) rest.remove_prefix(9);
    if (rest.empty() || rest[0] != '/') return std::nullopt;
    // Cut before decoding, so an escaped "%3F" or "%23" remains part of the path.
    rest = rest.substr(0, rest.find_first_of("?#"));
    std::string path;
    path.reserve(rest.size());
    for (size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == '%') {
            int byte = KX::percentEscapeValue(rest, i);
            if (byte <= 0) return std::nullopt;  // not an escape, or a zero byte
            path.push_back(static_cast<char>(byte));
            // With the loop's own step this passes all three characters of the escape.
            i += 2;
        } else if (rest[i] == '\0') {
            return std::nullopt;  // a zero byte as it stands ends the path for every caller
        } else {
            path.push_back(rest[i]);
        }
    }
    return path;
}

std::string URLHelper::hostOfURL(const std::string& url) {
    const size_t scheme = url.find("://");
    if (scheme == std::string::npos) return {};
    std::string rest = url.substr(scheme + 3);
    // Done first, so an "@" or ":" in the path or query is not taken for user information or a
    // port: "u:p@h:80/x" becomes "u:p@h:80", then "h:80", then "h".
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (const size_t at = rest.rfind('@'); at != std::string::npos) rest = rest.substr(at + 1);
    // Must precede the port cut, which would stop at the address's first colon. Without a "]",
    // npos + 1 wraps to 0 and the host is empty.
    if (!rest.empty() && rest[0] == '[') return rest.substr(0, rest.find(']') + 1);
    return rest.substr(0, rest.find(':'));
}
