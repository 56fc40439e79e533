#include "desktop/Utils/Controls/KXFontHelper.h"

#include <gtest/gtest.h>

#include "platform/fonts/FontCatalog.h"

namespace {

// Styles run from 1 to 4; 0 means no style and 5 is past the end, so neither has a name. Going
// back from text, case is ignored but the whole word must match: "SEMIBOLD" gives 4, while "Bol"
// and "Bolder" give 0.
TEST(KXFontHelper, StyleNamesBothWays) {
    EXPECT_EQ(KXFontHelper::proximaNameForStyle(0), std::nullopt);
    EXPECT_EQ(KXFontHelper::proximaNameForStyle(1), "Regular");
    EXPECT_EQ(KXFontHelper::proximaNameForStyle(4), "Semibold");
    EXPECT_EQ(KXFontHelper::proximaNameForStyle(5), std::nullopt);
    const std::pair<const char*, unsigned> names[] = {{"Regular", 1}, {"light", 2}, {"bold", 3},   {"SEMIBOLD", 4},
                                                      {"Medium", 0},  {"", 0},      {"Bolder", 0}, {"Bol", 0}};
    for (const auto& [name, style] : names) EXPECT_EQ(KXFontHelper::proximaStyleForName(name), style) << name;
}

// The brand faces are not shipped: the lookup answers none and the system's
// sans-serif face stands in at the same size and the style's weight.
TEST(KXFontHelper, MissingBrandFaceGivesTheSansSerifStandIn) {
    // Style 0 has no face on any machine, so this check can come before the skip.
    EXPECT_EQ(KXFontHelper::proximaFontWithStyle(0, 12), std::nullopt);
    if (platform::fonts::faceWithPostScriptName("ProximaNova-Bold", 12))
        GTEST_SKIP() << "the brand face is installed here";
    EXPECT_EQ(KXFontHelper::proximaFontWithStyle(KXProximaFontStyleBold, 12), std::nullopt);
    EXPECT_EQ(KXFontHelper::brandFontOrStandIn(KXProximaFontStyleBold, 12),
              (platform::ui::Font{"sans-serif", 700, 12}));
    EXPECT_EQ(KXFontHelper::brandFontOrStandIn(KXProximaFontStyleLight, 9).weight, 300);
    EXPECT_EQ(KXFontHelper::brandFontOrStandIn(KXProximaFontStyleSemibold, 9).weight, 600);
}

// fontconfig finds an installed face by its exact PostScript name only.
TEST(FontCatalog, FindsInstalledFacesByExactName) {
    const auto bold = platform::fonts::faceWithPostScriptName("DejaVuSans-Bold", 14);
    if (!bold) GTEST_SKIP() << "DejaVu Sans is not installed";
    EXPECT_EQ(bold->family, "DejaVu Sans");
    EXPECT_EQ(bold->weight, 700);
    EXPECT_EQ(bold->size, 14);
    // Near misses, an empty name and a 300-character name must give no face rather than the
    // closest match fontconfig could offer.
    EXPECT_FALSE(platform::fonts::faceWithPostScriptName("DejaVuSans-Boldish", 14));
    EXPECT_FALSE(platform::fonts::faceWithPostScriptName("", 14));
    EXPECT_FALSE(platform::fonts::faceWithPostScriptName(std::string(300, 'A'), 14));
}

}  // namespace
