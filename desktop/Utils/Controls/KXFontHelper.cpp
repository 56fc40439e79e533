#include "desktop/Utils/Controls/KXFontHelper.h"

#include <strings.h>

#include "platform/fonts/FontCatalog.h"

const char* const kKXProximaFontStyleName_Regular = "Regular";
const char* const kKXProximaFontStyleName_Light = "Light";
const char* const kKXProximaFontStyleName_Bold = "Bold";
const char* const kKXProximaFontStyleName_Semibold = "Semibold";

namespace {
// The order must follow KXProximaFontStyle from 1 upwards, since both lookups below convert
// between style and index by one: style 3 is index 2, "Bold".
const char* const kNames[] = {kKXProximaFontStyleName_Regular, kKXProximaFontStyleName_Light,
                              kKXProximaFontStyleName_Bold, kKXProximaFontStyleName_Semibold};
}  // namespace

std::optional<std::string> KXFontHelper::proximaNameForStyle(unsigned style) {
    if (style < 1 || style > 4) return std::nullopt;
    return std::string(kNames[style - 1]);
}

unsigned KXFontHelper::proximaStyleForName(const std::string& name) {
    for (unsigned i = 0; i < 4; ++i)
        if (strcasecmp(name.c_str(), kNames[i]) == 0 && name.size() == std::char_traits<char>::length(kNames[i]))
            return i + 1;
    return KXProximaFontStyleNone;
}

std::optional<platform::ui::Font> KXFontHelper::proximaFontWithStyle(unsigned style, double size) {
    const auto name = proximaNameForStyle(style);
    if (!name) return std::nullopt;
    return platform::fonts::faceWithPostScriptName("ProximaNova-" + *name, size);
}

int KXFontHelper::weightForStyle(unsigned style) {
    switch (style) {
        case KXProximaFontStyleLight: return 300;
        case KXProximaFontStyleSemibold: return 600;
        case KXProximaFontStyleBold: return 700;
        // Regular, none and unknown numbers all get the normal weight.
        default: return 400;
    }
}

platform::ui::Font KXFontHelper::brandFontOrStandIn(unsigned style, double size) {
    if (auto brand = proximaFontWithStyle(style, size)) return *brand;
    return {"sans-serif", weightForStyle(style), size};
}
