/*
 * Makes labels and buttons with their fonts, borders and styles already set, and packs the texts
 * for a screen reader. The functions are independent of one another and keep nothing: each returns
 * a new object that belongs to its caller.
 */
#include "desktop/Music/Sources/UI/Views/KXMusicControls.h"

#include "desktop/Music/Sources/UI/Views/KXMusicArrowButton.h"
#include "desktop/Music/Sources/UI/Views/KXStyle.h"
#include "desktop/Utils/Controls/KXFontHelper.h"
#include "desktop/Utils/Controls/KXRoundedButtonCell.h"
#include "platform/base/MainThreadChecker.h"

std::shared_ptr<KXTextField> makeMusicLabel(unsigned style, double size) {
    VELMORA_ASSERT_MAIN_THREAD("desktop/Music/Sources/UI/Views/KXMusicControls.h");
    auto field = KXTextField::create();
    field->cell().setFont(KXFontHelper::brandFontOrStandIn(style, size));
    return field;
}

std::shared_ptr<KXButton> makeMusicImageButton(const std::optional<std::string>& image) {
    VELMORA_ASSERT_MAIN_THREAD("desktop/Music/Sources/UI/Views/KXMusicControls.h");
    auto button = KXButton::create();
    button->cell().setBordered(false);
    button->cell().setFocusRingNone(true);
    // Without a name no image is set at all, which leaves the caller free to set one later.
    if (image) button->setImage(musicImage(*image));
    return button;
}

std::shared_ptr<KXButton> makeMusicRoundedButton(const std::string& title, double size, const KXStyle& style) {
    VELMORA_ASSERT_MAIN_THREAD("desktop/Music/Sources/UI/Views/KXMusicControls.h");
    auto cell = std::make_unique<KXRoundedButtonCell>();
    cell->setProximaFontStyle(KXProximaFontStyleSemibold);
    cell->setProximaFontSize(size);
    // Ownership of the cell passes to the button here, so the font style and size are set before,
    // while the local pointer still holds it.
    auto button = KXButton::create(std::move(cell));
    button->setTitle(title);
    style.applyToObject(button.get());
    return button;
}

platform::ui::Accessibility spokenAs(platform::ui::AccessibleRole role, std::string name, std::string description) {
    VELMORA_ASSERT_MAIN_THREAD("desktop/Music/Sources/UI/Views/KXMusicControls.h");
    // Only role, name and description are filled in; the strings come by value and are moved on,
    // which spares a second copy.
    platform::ui::Accessibility spoken;
    spoken.role = role;
    spoken.name = std::move(name);
    spoken.description = std::move(description);
    return spoken;
}
