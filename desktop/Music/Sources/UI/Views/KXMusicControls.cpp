#include "desktop/Music/Sources/UI/Views/KXMusicControls.h"

#include "desktop/Music/Sources/UI/Views/KXMusicArrowButton.h"
#include "desktop/Music/Sources/UI/Views/KXStyle.h"
#include "desktop/Utils/Controls/KXFontHelper.h"
#include "desktop/Utils/Controls/KXRoundedButtonCell.h"

std::shared_ptr<KXTextField> makeMusicLabel(unsigned style, double size) {
    auto field = KXTextField::create();
    field->cell().setFont(KXFontHelper::brandFontOrStandIn(style, size));
    return field;
}

std::shared_ptr<KXButton> makeMusicImageButton(const std::optional<std::string>& image) {
    auto button = KXButton::create();
    button->cell().setBordered(false);
    button->cell().setFocusRingNone(true);
    if (image) button->setImage(musicImage(*image));
    return button;
}

std::shared_ptr<KXButton> makeMusicRoundedButton(const std::string& title, double size, const KXStyle& style) {
    auto cell = std::make_unique<KXRoundedButtonCell>();
    cell->setProximaFontStyle(KXProximaFontStyleSemibold);
    cell->setProximaFontSize(size);
    auto button = KXButton::create(std::move(cell));
    button->setTitle(title);
    style.applyToObject(button.get());
    return button;
}

platform::ui::Accessibility spokenAs(platform::ui::AccessibleRole role, std::string name, std::string description) {
    platform::ui::Accessibility spoken;
    spoken.role = role;
    spoken.name = std::move(name);
    spoken.description = std::move(description);
    return spoken;
}
