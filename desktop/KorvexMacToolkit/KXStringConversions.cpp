#include "desktop/KorvexMacToolkit/KXStringConversions.h"

bool isValidUTF8(std::string_view bytes) {
    size_t i = 0;
    const size_t n = bytes.size();
    while (i < n) {
        auto c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t length = 0;
        unsigned char min2 = 0x80, max2 = 0xBF;  // allowed range of the second byte
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            if (c == 0xE0) min2 = 0xA0;  // no overlong forms
            if (c == 0xED) max2 = 0x9F;  // no surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            if (c == 0xF0) min2 = 0x90;  // no overlong forms
            if (c == 0xF4) max2 = 0x8F;  // nothing above U+10FFFF
        } else {
            return false;
        }
        if (n - i < length) return false;
        auto second = static_cast<unsigned char>(bytes[i + 1]);
        if (second < min2 || second > max2) return false;
        for (size_t k = 2; k < length; ++k) {
            auto b = static_cast<unsigned char>(bytes[i + k]);
            if (b < 0x80 || b > 0xBF) return false;
        }
        i += length;
    }
    return true;
}

std::optional<std::string> toNSString(std::string_view bytes) {
    bytes = bytes.substr(0, bytes.find('\0'));
    if (!isValidUTF8(bytes)) return std::nullopt;
    return std::string(bytes);
}

std::optional<std::string> toNSString(const std::optional<std::string>& bytes) {
    if (!bytes) return std::nullopt;
    return toNSString(std::string_view(*bytes));
}

std::string toStdString(const std::optional<std::string>& text) { return text.value_or(std::string()); }

std::string kx_nonNullString(const std::optional<std::string>& text) { return text.value_or(std::string()); }
