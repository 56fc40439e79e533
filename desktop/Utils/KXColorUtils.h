#pragma once
// Colours written as numbers and as hex text, the way interface files and
// the music screens give them.
//
// Guarantees: pure functions, any thread, nothing throws. Every text gives a
// colour: what cannot be read counts as 0 (opaque black), as the rules below
// say; only a missing text gives none.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/ui/Drawing.h"

class KXColorUtils {
public:
    // Red from bits 16-23, green from bits 8-15, blue from bits 0-7 (each over 255).
    static platform::ui::Color colorWithRGBValue(uint32_t rgb, double alpha = 1.0);

    // TEXT without a leading "#" is read as a hexadecimal number (leading
    // blanks and an optional "0x" skipped, stopping at the first other
    // character; nothing readable is 0; more than 32 bits is 0xFFFFFFFF). The
    // low 24 bits are the RGB value; the alpha is 1 when the text (without
    // "#") has fewer than 7 characters, else bits 24-31 over 255. So
    // "#RRGGBB" is opaque and "#AARRGGBB" carries its alpha first.
    static std::optional<platform::ui::Color> colorWithHexRepresentation(const std::optional<std::string>& text);
    static platform::ui::Color colorWithHexRepresentation(const std::string& text) {
        return *colorWithHexRepresentation(std::optional<std::string>(text));
    }

    // "#rrggbb" (lower case) for an opaque colour, else "#aarrggbb"; each
    // component (clamped into 0…1) becomes the integer part of c × 255.99998.
    static std::string hexRepresentation(const platform::ui::Color& color);
};
