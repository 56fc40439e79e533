/*
 * Checks how a button cell picks its title colour and image from its enabled, pressed, hover and
 * on/off state, and how its attributes, copies and font settings behave. The tests drive the cells
 * directly through setters and mouse calls, then read back what would be drawn. A cell keeps its
 * state between steps, so many expectations depend on the calls before them, and reordering those
 * calls changes the results. The last test covers the derived cell, where style, size and an
 * explicitly set font affect one another.
 */
#include "desktop/Utils/Controls/KXButtonCell.h"

#include <gtest/gtest.h>

#include "desktop/Utils/Controls/KXFontHelper.h"
#include "desktop/Utils/Controls/KXProximaButtonCell.h"

namespace {

using platform::ui::Color;
using platform::ui::Image;

// Four distinct colours, so a result shows which setter it came from.
const Color kRed{1, 0, 0, 1}, kGreen{0, 1, 0, 1}, kBlue{0, 0, 1, 1}, kGrey{0.5, 0.5, 0.5, 1};

struct ColorCase {
    bool enabled, highlighted;
    int state;
    std::optional<Color> want;
};

// disabled wins over pressed, pressed over alternate (state not off), alternate over normal.
TEST(KXButtonCell, TitleColourByState) {
    // One cell serves all rows. Each row sets enabled, highlighted and state again, so nothing
    // carries over from the row before.
    KXButtonCell cell;
    cell.setTitleColor(kRed);
    cell.setHighlightedTitleColor(kGreen);
    cell.setAlternateTitleColor(kBlue);
    cell.setDisabledTitleColor(kGrey);
    // State -1 counts as not off, just like 1. The last row is disabled, pressed and alternate at
    // once and still gives grey, which proves the top of the order.
    const ColorCase cases[] = {
        {true, false, 0, kRed},  {true, false, 1, kBlue}, {true, false, -1, kBlue},
        {true, true, 1, kGreen}, {false, true, 1, kGrey},
    };
    for (const auto& c : cases) {
        cell.setEnabled(c.enabled);
        cell.setHighlighted(c.highlighted);
        cell.setState(c.state);
        EXPECT_EQ(cell.desiredTitleColor(), c.want) << c.enabled << c.highlighted << c.state;
    }
}

// Unset state colours leave the title with the attributes it has.
TEST(KXButtonCell, UnsetStateColoursChooseNone) {
    KXButtonCell cell;
    cell.setTitleColor(kRed);
    // A disabled or pressed cell without a colour for that state yields no colour instead of
    // falling back to the title colour. Only the alternate state falls back, as the last check
    // shows.
    cell.setEnabled(false);
    EXPECT_EQ(cell.desiredTitleColor(), std::nullopt);
    cell.setEnabled(true);
    cell.setHighlighted(true);
    EXPECT_EQ(cell.desiredTitleColor(), std::nullopt);
    cell.setHighlighted(false);
    cell.setState(1);
    EXPECT_EQ(cell.desiredTitleColor(), kRed) << "no alternate colour: the title colour";
}

TEST(KXButtonCell, ImagesByStateAndHover) {
    KXButtonCell cell;
    cell.setImage({"plain.png"});
    EXPECT_EQ(cell.imageToDraw().path, "plain.png");
    cell.setHoveredImage({"hover.png"});
    EXPECT_TRUE(cell.showsBorderOnlyWhileMouseInside()) << "tracks the mouse with a hovered image";
    cell.mouseEntered();
    EXPECT_EQ(cell.imageToDraw().path, "hover.png");
    // The mouse is still inside, so this shows that the pressed image wins over the hovered one.
    cell.setHighlightedImage({"down.png"});
    cell.setHighlighted(true);
    EXPECT_EQ(cell.imageToDraw().path, "down.png");
    // The cell is still highlighted, so without a disabled image the choice falls to "down.png".
    // Dimming marks the disabled state in that case, and stops once a disabled image is set.
    cell.setEnabled(false);
    EXPECT_EQ(cell.imageToDraw().path, "down.png") << "no disabled image: the next rule";
    EXPECT_TRUE(cell.imageDimsWhenDisabled());
    cell.setDisabledImage({"off.png"});
    EXPECT_FALSE(cell.imageDimsWhenDisabled());
    EXPECT_EQ(cell.imageToDraw().path, "off.png");
    cell.mouseExited();
    // An empty image removes the hovered one, and the mouse tracking tied to it ends as well.
    cell.setHoveredImage({});
    EXPECT_FALSE(cell.showsBorderOnlyWhileMouseInside());
}

TEST(KXButtonCell, AttributesAndCopies) {
    KXButtonCell cell;
    ASSERT_TRUE(cell.setAttribute("__titleClr", "#336699"));
    ASSERT_TRUE(cell.setAttribute("__hoveredImg", "h.png"));
    // The key's presence counts, not its value: even "NO" sets the flag, which then reads back as
    // "YES".
    ASSERT_TRUE(cell.setAttribute("__noFocusRing", "NO"));  // any value turns it off
    EXPECT_EQ(cell.attribute("__noFocusRing"), "YES");
    EXPECT_FALSE(cell.setAttribute("__proximaStyle", "Bold"));
    // Entering before the copy is made shows that the hover state is carried over along with
    // colours and images.
    cell.mouseEntered();
    const auto copy = cell.copy();
    // The cast to a reference throws if the copy has another type, so a copy that lost its class
    // fails the test here.
    auto& copied = dynamic_cast<KXButtonCell&>(*copy);
    EXPECT_EQ(copied.attribute("__titleClr"), "#336699");
    EXPECT_EQ(copied.hoveredImage().path, "h.png");
    EXPECT_TRUE(copied.isHovered());
}

TEST(KXProximaButtonCell, StyleAndSize) {
    KXProximaButtonCell cell;
    cell.setProximaFontStyle(KXProximaFontStyleBold);
    EXPECT_EQ(cell.proximaFontSize(), 13) << "size 0 becomes the system font size";
    EXPECT_EQ(cell.font().size, 13);
    EXPECT_EQ(cell.font().weight, 700);
    // Changing the size rebuilds the font and must keep the bold style, whose value is 3.
    cell.setProximaFontSize(20);
    EXPECT_EQ(cell.font().size, 20);
    EXPECT_EQ(cell.proximaFontStyle(), 3u) << "the brand font is set without clearing style and size";
    EXPECT_FALSE(cell.setAttribute("__proximaStyle", "Medium"));
    EXPECT_EQ(cell.proximaFontStyle(), 3u) << "an unknown name leaves the cell unchanged";
    // Setting a font from outside resets style and size to 0, unlike the font the cell sets for
    // itself above.
    cell.setFont({"Serif", 400, 11});
    EXPECT_EQ(cell.proximaFontStyle(), 0u) << "an explicit font wins";
    EXPECT_EQ(cell.proximaFontSize(), 0);
    cell.setProximaFontStyle(KXProximaFontStyleLight);
    // Going back to no style also drops the stored size to 0, although the system font in use
    // still has size 13.
    cell.setProximaFontStyle(KXProximaFontStyleNone);
    EXPECT_EQ(cell.font(), (platform::ui::Font{"", 400, 13})) << "style 0: the system font";
    EXPECT_EQ(cell.proximaFontSize(), 0);
}

}  // namespace
