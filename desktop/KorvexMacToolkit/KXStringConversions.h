#pragma once
// Strings between the outside world and the desktop layer. Both sides hold
// UTF-8 in std::string, so the conversions reduce to the checks that matter:
// toNSString admits only valid UTF-8 (what GTK and D-Bus require) and cuts at
// a zero byte; toStdString turns "no text" into the empty text.

#include <optional>
#include <string>
#include <string_view>

// BYTES up to the first zero byte; no value when they are not valid UTF-8
// (overlong forms, surrogates and code points above U+10FFFF included).
std::optional<std::string> toNSString(std::string_view bytes);
inline std::optional<std::string> toNSString(const std::string& bytes) { return toNSString(std::string_view(bytes)); }
// No value for a null pointer.
inline std::optional<std::string> toNSString(const char* bytes) {
    if (bytes == nullptr) return std::nullopt;
    return toNSString(std::string_view(bytes));
}
std::optional<std::string> toNSString(const std::optional<std::string>& bytes);

// The text, or the empty text for none.
std::string toStdString(const std::optional<std::string>& text);

// The text, or the empty text for none (for values handed on to code that
// takes no "none").
std::string kx_nonNullString(const std::optional<std::string>& text);

// Whether BYTES are valid UTF-8.
bool isValidUTF8(std::string_view bytes);
