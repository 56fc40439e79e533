/*
 * Checks that styles carry the default theme's colours into the cells of controls, and only into
 * cells of a kind they suit. Each test applies a style to a control and compares the cell with the
 * theme, so a changed theme colour needs no change here. The last test covers the controller,
 * which keeps controls in numbered slots and applies its style once a slot and a style are both
 * set.
 */
#include "desktop/Music/Sources/UI/Views/KXStyle.h"

#include <gtest/gtest.h>

#include <memory>

#include "desktop/Music/Sources/UI/Views/KXStyleController.h"
#include "desktop/Utils/Controls/KXButton.h"
#include "desktop/Utils/Controls/KXButtonCell.h"
#include "desktop/Utils/Controls/KXRoundedButtonCell.h"
#include "desktop/Utils/Views/KXTextField.h"
#include "tests/desktop/Utils/HeadlessFixture.h"

namespace {

using widgetstest::HeadlessTest;

class KXStyleTest : public HeadlessTest {};

TEST_F(KXStyleTest, TextStylesColourButtonCellsTitlesAndTextCells) {
    const auto& theme = KXMusicTheme::defaultTheme();
    auto button = KXButton::create(std::make_unique<KXButtonCell>());
    KXGrayTextStyle().applyToObject(button.get());
    // The cast is to a reference, so a cell of another kind would throw here. The button owns the
    // cell and must outlive this reference.
    auto& cell = dynamic_cast<KXButtonCell&>(button->cell());
    EXPECT_EQ(cell.titleColor(), theme.grayTextColor());
    EXPECT_EQ(cell.alternateTitleColor(), theme.grayTextAlternateColor());
    EXPECT_EQ(cell.highlightedTitleColor(), theme.grayTextHighlightedColor());
    EXPECT_EQ(cell.disabledTitleColor(), theme.grayTextDisabledColor());

    auto field = KXTextField::create();
    KXPinkTextStyle().applyToObject(field.get());
    EXPECT_EQ(field->cell().textColor(), theme.pinkTextColor());
    KXTrackInfoTextStyle().applyToObject(field.get());
    EXPECT_EQ(field->cell().textColor(), theme.trackInfoTextColor());
    KXTrackInfoTextStyle().applyToObject(button.get());
    EXPECT_EQ(cell.titleColor(), theme.grayTextColor()) << "the track-info style leaves buttons alone";
    // A null object is accepted and nothing happens.
    KXStyle().applyToObject(nullptr);
}

TEST_F(KXStyleTest, AStyleLeavesACellOfAnotherKindAlone) {
    auto plain = KXButton::create();  // a plain cell, not a KXButtonCell
    KXLightTextStyle().applyToObject(plain.get());
    // The plain cell is not a KXButtonCell, so the colour is checked on the platform button
    // instead.
    EXPECT_FALSE(plain->platformButton()->titleColor());
    auto notRounded = KXButton::create(std::make_unique<KXButtonCell>());
    // The button style needs a rounded cell. It sets nothing on this one, not even the title
    // colour that a KXButtonCell could hold.
    KXMusicPurpleButtonStyle().applyToObject(notRounded.get());
    EXPECT_FALSE(dynamic_cast<KXButtonCell&>(notRounded->cell()).titleColor());
}

TEST_F(KXStyleTest, ButtonStylesGiveRoundedCellsLightTitlesAndTheirBackgrounds) {
    const auto& theme = KXMusicTheme::defaultTheme();
    auto button = KXButton::create(std::make_unique<KXRoundedButtonCell>());
    auto& cell = dynamic_cast<KXRoundedButtonCell&>(button->cell());
    KXMusicTurquoiseButtonStyle().applyToObject(button.get());
    EXPECT_EQ(cell.titleColor(), theme.lightTextColor());
    EXPECT_EQ(cell.highlightedTitleColor(), theme.lightTextHighlightedColor());
    EXPECT_EQ(cell.backgroundColor(), theme.turquoiseTextColor());
    EXPECT_EQ(cell.alternateBackgroundColor(), theme.turquoiseTextColor());
    EXPECT_EQ(cell.highlightedBackgroundColor(), theme.purpleButtonHighlightedColor());
    // The second style goes onto the same cell and overwrites the first one's backgrounds.
    // Turquoise used one colour for the normal and alternate states, while purple uses two.
    KXMusicPurpleButtonStyle().applyToObject(button.get());
    EXPECT_EQ(cell.backgroundColor(), theme.personalPurple2Color());
    EXPECT_EQ(cell.alternateBackgroundColor(), theme.personalPurple1Color());
    EXPECT_EQ(cell.disabledBackgroundColor(), theme.purpleButtonDisabledColor());
}

TEST_F(KXStyleTest, TheStyleControllerStylesWhatItHoldsOnce) {
    const auto& theme = KXMusicTheme::defaultTheme();
    KXStyleController controller;
    auto field = KXTextField::create();
    // The number picks the slot, so this is the same place that setObject2 and object2 use below.
    controller.setObject(field, 2);  // no style yet: nothing applied
    EXPECT_FALSE(field->cell().textColor());
    controller.setStyle(std::make_shared<KXDarkTextStyle>());
    EXPECT_EQ(field->cell().textColor(), theme.darkTextColor());
    // Green serves as a mark: if setting the same object styled it again, the dark text colour
    // would come back.
    field->cell().setTextColor(platform::ui::Color{0, 1, 0, 1});
    controller.setObject2(field);  // the same object again: not re-applied
    EXPECT_EQ(field->cell().textColor(), (platform::ui::Color{0, 1, 0, 1}));
    auto other = KXTextField::create();
    controller.setObject5(other);
    EXPECT_EQ(other->cell().textColor(), theme.darkTextColor()) << "styled at once";
    // A null object empties slot 5 alone. The control keeps the colour it was given, and slot 2
    // still holds its field.
    controller.setObject(nullptr, 5);
    EXPECT_FALSE(controller.object5());
    EXPECT_EQ(other->cell().textColor(), theme.darkTextColor()) << "removal leaves the control alone";
    EXPECT_EQ(controller.object2(), field);
}

}  // namespace
