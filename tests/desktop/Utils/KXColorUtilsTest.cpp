#include "desktop/Utils/KXColorUtils.h"

#include <gtest/gtest.h>

namespace {

using platform::ui::Color;

struct HexCase {
    std::string text;
    uint32_t rgb;
    double alpha;
};

// Every text gives the colour its digits say; what cannot be read is 0.
TEST(KXColorUtils, ReadsHexTextTheScannersWay) {
    const HexCase cases[] = {
        {"#FF0000", 0xFF0000, 1.0},
        {"#80FF0000", 0xFF0000, 128 / 255.0},
        {"80FF0000", 0xFF0000, 128 / 255.0},  // without "#" the same rules
        {"00ff00", 0x00FF00, 1.0},
        {"0xFF0000", 0xFF0000, 0.0},  // 8 characters: the top byte (0) is the alpha
        {"", 0x000000, 1.0},          // nothing readable
        {"#", 0x000000, 1.0},
        {"#12", 0x000012, 1.0},
        {"zzzzzz", 0x000000, 1.0},
        {"#1234567", 0x234567, 1 / 255.0},  // 7 digits: the alpha comes from bits 24-31
        {"#12zz56", 0x000012, 1.0},         // stops at the first other character
        {"#FFFFFFFFFF", 0xFFFFFF, 1.0},     // overflow reads as 0xFFFFFFFF
        {"  #ABCDEF", 0x000000, 0.0},       // "#" only at the start counts; 9 characters
    };
    for (const auto& c : cases) {
        const Color got = KXColorUtils::colorWithHexRepresentation(c.text);
        const Color want = KXColorUtils::colorWithRGBValue(c.rgb, c.alpha);
        EXPECT_EQ(got, want) << c.text;
    }
    EXPECT_FALSE(KXColorUtils::colorWithHexRepresentation(std::optional<std::string>()).has_value());
}

TEST(KXColorUtils, RGBValueSplitsIntoComponents) {
    const Color c = KXColorUtils::colorWithRGBValue(0x336699);
    EXPECT_DOUBLE_EQ(c.red, 0x33 / 255.0);
    EXPECT_DOUBLE_EQ(c.green, 0x66 / 255.0);
    EXPECT_DOUBLE_EQ(c.blue, 0x99 / 255.0);
    EXPECT_DOUBLE_EQ(c.alpha, 1.0);
    EXPECT_DOUBLE_EQ(KXColorUtils::colorWithRGBValue(0x336699, 0.25).alpha, 0.25);
}

TEST(KXColorUtils, HexRepresentationRoundTrips) {
    EXPECT_EQ(KXColorUtils::hexRepresentation({1, 1, 1, 1}), "#ffffff");
    EXPECT_EQ(KXColorUtils::hexRepresentation({1, 1, 1, 0.5}), "#7fffffff");
    EXPECT_EQ(KXColorUtils::hexRepresentation({2, -1, 0.5, 1}), "#ff007f");  // clamped
    for (const char* text : {"#12ab9f", "#80ff0000", "#00000000"})
        EXPECT_EQ(KXColorUtils::hexRepresentation(KXColorUtils::colorWithHexRepresentation(std::string(text))), text);
}

}  // namespace
