/*
 * Converts packed numbers and hex text to colours and back. Reading drops one leading "#", scans
 * the rest into 32 bits and splits them into bytes; the length of the text, not its value, decides
 * whether the top byte is alpha. Writing puts alpha first and only when it is below 1, which
 * matches that reading rule.
 */
#include "desktop/Utils/KXColorUtils.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace {
uint32_t scanHex(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) i += 2;
    uint64_t value = 0;
    for (; i < text.size() && std::isxdigit(static_cast<unsigned char>(text[i])); ++i) {
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
        value = value * 16 + static_cast<uint64_t>(c <= '9' ? c - '0' : c - 'a' + 10);
        // Checked after each digit, so the value stays within 36 bits and the 64-bit sum cannot
        // wrap.
        if (value > 0xFFFFFFFFull) return 0xFFFFFFFFu;  // the scanner's answer on overflow
    }
    return static_cast<uint32_t>(value);
}

int byteOf(double component) {
    // Only NaN differs from itself; it becomes 0 because converting it to int is undefined.
    const double c = component != component ? 0 : std::clamp(component, 0.0, 1.0);
    // A factor just under 256 gives the byte values practically equal shares while 1.0 still ends
    // at 255; 0.5 gives 127.
    return static_cast<int>(c * 255.99998474121094);
}
}  // namespace

platform::ui::Color KXColorUtils::colorWithRGBValue(uint32_t rgb, double alpha) {
    return {((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0, alpha};
}

std::optional<platform::ui::Color> KXColorUtils::colorWithHexRepresentation(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    const std::string digits = !text->empty() && (*text)[0] == '#' ? text->substr(1) : *text;
    const uint32_t value = scanHex(digits);
    const double alpha = digits.size() < 7 ? 1.0 : ((value >> 24) & 0xFF) / 255.0;
    return colorWithRGBValue(value & 0xFFFFFF, alpha);
}

std::string KXColorUtils::hexRepresentation(const platform::ui::Color& color) {
    char text[16];
    if (color.alpha >= 1.0)
        std::snprintf(text, sizeof text, "#%02x%02x%02x", byteOf(color.red), byteOf(color.green), byteOf(color.blue));
    else
        std::snprintf(text, sizeof text, "#%02x%02x%02x%02x", byteOf(color.alpha), byteOf(color.red),
                      byteOf(color.green), byteOf(color.blue));
    return text;
}
