/*
 * Copies theme colours onto the cells of controls. applyToObject() finds the control's kind and
 * hands its cell to one of two virtual methods, whose base versions do nothing; each override then
 * checks the cell's kind where it needs to and sets the colours. The theme is read on each call
 * and the styles store nothing, so a control keeps its colours until a style is applied again.
 */
#include "desktop/Music/Sources/UI/Views/KXStyle.h"

#include "desktop/Utils/Controls/KXButton.h"
#include "desktop/Utils/Controls/KXButtonCell.h"
#include "desktop/Utils/Controls/KXRoundedButtonCell.h"
#include "desktop/Utils/Views/KXTextField.h"
#include "platform/base/MainThreadChecker.h"

namespace {
void setTitleColors(KXButtonCell& cell, const KXMusicTheme::Family& family) {
    cell.setTitleColor(family.normal);
    cell.setAlternateTitleColor(family.alternate);
    cell.setHighlightedTitleColor(family.highlighted);
    cell.setDisabledTitleColor(family.disabled);
}
}  // namespace

void KXStyle::applyToObject(KXBaseView* object) const {
    VELMORA_ASSERT_MAIN_THREAD("KXStyle");
    // A dynamic_cast of null gives null, so a null object falls through both tests without a
    // separate check.
    if (auto* button = dynamic_cast<KXButton*>(object))
        applyToButtonCell(button->cell());
    else if (auto* field = dynamic_cast<KXTextField*>(object))
        applyToTextCell(field->cell());
}

void KXTextStyle::applyToButtonCell(KXBaseButtonCell& cell) const {
    VELMORA_ASSERT_MAIN_THREAD("KXTextStyle");
    // The pointer form of the cast yields null for another kind of cell, where a reference cast
    // would throw. Rounded cells pass too, being button cells by inheritance.
    if (auto* buttonCell = dynamic_cast<KXButtonCell*>(&cell)) setTitleColors(*buttonCell, family());
}

void KXTextStyle::applyToTextCell(KXBaseTextFieldCell& cell) const {
    VELMORA_ASSERT_MAIN_THREAD("KXTextStyle");
    cell.setTextColor(family().normal);
}

void KXTrackInfoTextStyle::applyToTextCell(KXBaseTextFieldCell& cell) const {
    VELMORA_ASSERT_MAIN_THREAD("KXTrackInfoTextStyle");
    cell.setTextColor(KXMusicTheme::defaultTheme().trackInfoTextColor());
}

void KXMusicButtonStyle::applyToButtonCell(KXBaseButtonCell& cell) const {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicButtonStyle");
    auto* rounded = dynamic_cast<KXRoundedButtonCell*>(&cell);
    if (!rounded) return;
    setTitleColors(*rounded, KXMusicTheme::defaultTheme().lightText());
    // Asked for once and kept, so the four setters below draw on one and the same family.
    const auto family = backgrounds();
    rounded->setBackgroundColor(family.normal);
    rounded->setAlternateBackgroundColor(family.alternate);
    rounded->setHighlightedBackgroundColor(family.highlighted);
    rounded->setDisabledBackgroundColor(family.disabled);
}

KXMusicTheme::Family KXMusicTurquoiseButtonStyle::backgrounds() const {
    const auto& theme = KXMusicTheme::defaultTheme();
    // Borrowed from the purple family: changing that highlighted colour changes this style as
    // well.
    const auto dark = theme.purpleButton().highlighted;  // #121212
    // The turquoise of small text: the white titles read on it at 5:1.
    return {theme.turquoiseTextColor(), theme.turquoiseTextColor(), dark, dark};
}
