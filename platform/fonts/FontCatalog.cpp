/*
 * Asks fontconfig for the faces carrying exactly one PostScript name and makes a Font from the
 * family and weight of the first one listed.
 */
#include "platform/fonts/FontCatalog.h"

#include <fontconfig/fontconfig.h>

#include <cmath>

namespace platform::fonts {

namespace {
constexpr size_t kMaxNameLength = 256;

// fontconfig's weight (FC_WEIGHT_*) on the CSS scale, rounded to a hundred.
int cssWeight(int fcWeight) {
    const double css = FcWeightToOpenTypeDouble(fcWeight);
    // FcWeightToOpenTypeDouble() answers -1 for a weight off its scale; that, like anything below
    // 100, counts as regular (400). Otherwise 632 gives lround(6.32) * 100 = 600.
    return css < 100 ? 400 : static_cast<int>(std::lround(css / 100.0) * 100);
}
}  // namespace

std::optional<ui::Font> faceWithPostScriptName(const std::string& name, double size) {
    // c_str() would end at an embedded NUL and look up a shorter, different name.
    if (name.empty() || name.size() > kMaxNameLength || name.find('\0') != std::string::npos) return std::nullopt;
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_POSTSCRIPT_NAME, reinterpret_cast<const FcChar8*>(name.c_str()));
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_WEIGHT, nullptr);
    FcFontSet* found = FcFontList(nullptr, pattern, objects);
    std::optional<ui::Font> font;
    if (found && found->nfont > 0) {
        FcChar8* family = nullptr;
        int weight = FC_WEIGHT_REGULAR;
        // family points into found, so the Font is built before the set is destroyed.
        if (FcPatternGetString(found->fonts[0], FC_FAMILY, 0, &family) == FcResultMatch && family) {
            FcPatternGetInteger(found->fonts[0], FC_WEIGHT, 0, &weight);
            font = ui::Font{reinterpret_cast<const char*>(family), cssWeight(weight), size};
        }
    }
    if (found) FcFontSetDestroy(found);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    return font;
}

}  // namespace platform::fonts
