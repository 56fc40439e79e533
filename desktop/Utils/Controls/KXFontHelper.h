#pragma once
// The brand typeface by style and size, and the system font that stands in
// for it. The brand faces are looked up by their PostScript names
// ("ProximaNova-Bold") through fontconfig; they are not shipped, so the
// system's sans-serif face at the same size and weight stands in when one is
// missing.
//
// Guarantees: any thread; nothing throws.

#include <optional>
#include <string>

#include "platform/ui/Drawing.h"

enum KXProximaFontStyle : unsigned {
    KXProximaFontStyleNone = 0,
    KXProximaFontStyleRegular = 1,
    KXProximaFontStyleLight = 2,
    KXProximaFontStyleBold = 3,
    KXProximaFontStyleSemibold = 4,
};

extern const char* const kKXProximaFontStyleName_Regular;
extern const char* const kKXProximaFontStyleName_Light;
extern const char* const kKXProximaFontStyleName_Bold;
extern const char* const kKXProximaFontStyleName_Semibold;

class KXFontHelper {
public:
    // The style's name; none for 0 and any value above 4.
    static std::optional<std::string> proximaNameForStyle(unsigned style);
    // "Regular", "Light", "Bold", "Semibold" compared without regard to case
    // give 1 to 4; anything else 0.
    static unsigned proximaStyleForName(const std::string& name);
    // The installed face "ProximaNova-<style name>" at SIZE; none for style 0,
    // a style without a name, or a face that is not installed.
    static std::optional<platform::ui::Font> proximaFontWithStyle(unsigned style, double size);

    // The system font's size in points.
    static double systemFontSize() { return 13.0; }
    static platform::ui::Font systemFontOfSize(double size) { return {"", 400, size}; }
    // The weight of a style on the CSS scale (400 for none).
    static int weightForStyle(unsigned style);
    // The brand font of STYLE (not 0) and SIZE, or the system's sans-serif
    // face at that size and the style's weight when it is missing.
    static platform::ui::Font brandFontOrStandIn(unsigned style, double size);
};
