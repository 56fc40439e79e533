#pragma once
// GET parameters on URL text, and a URL's host. The text is taken with "/"
// trimmed from both ends; nothing is escaped or unescaped.

#include <optional>
#include <string>

class URLHelper {
public:
    // URL, then "?" (when it has no query yet) or "&", KEY, "=" and VALUE. No
    // value for an empty URL or when the result is not a valid URL (a
    // character outside those URLs may hold, or a "%" without two hex digits).
    static std::optional<std::string> URLByAppendingGETParameter(const std::string& url, const std::string& key,
                                                                 const std::string& value);

    // Whether the URL's query has a parameter named exactly KEY.
    static bool UrlContainsGETParameter(const std::string& url, const std::string& key);

    // The (undecoded) value of the first query parameter named KEY; no value
    // when there is none or KEY is empty.
    static std::optional<std::string> fetchGETParameterFromUrl(const std::string& url, const std::string& key);

    // The percent-decoded path of a "file:" URL ("file:///p" or
    // "file://localhost/p"); no value for any other URL or a path holding a
    // zero byte.
    static std::optional<std::string> filePathFromFileURL(const std::string& url);

    // The host of a "scheme://" URL, without user information or port (an
    // IPv6 address keeps its brackets); "" when the URL has no "://".
    static std::string hostOfURL(const std::string& url);

    // Whether TEXT is a URL: a scheme, then only characters URLs may hold,
    // each "%" followed by two hex digits.
    static bool isValidURL(const std::string& text);
};
