#pragma once
// The controls the playlist screens are made of, set up once here: a label
// in the brand font, a borderless image button, a capsule button in the
// brand font with a music button style. Main thread only; made by the
// installed UI back end.

#include <memory>
#include <optional>
#include <string>

#include "desktop/Utils/Controls/KXButton.h"
#include "desktop/Utils/Views/KXTextField.h"
#include "platform/ui/Accessibility.h"

class KXStyle;

// A one-line label in the brand font of STYLE (KXProximaFontStyle) at SIZE.
std::shared_ptr<KXTextField> makeMusicLabel(unsigned style, double size);
// A borderless button without a focus ring showing the music image IMAGE (none: no image).
std::shared_ptr<KXButton> makeMusicImageButton(const std::optional<std::string>& image = std::nullopt);
// What a screen reader is told of a control: ROLE, NAME and DESCRIPTION (translated).
platform::ui::Accessibility spokenAs(platform::ui::AccessibleRole role, std::string name, std::string description = "");
// A capsule button titled TITLE in the semibold brand font at SIZE, coloured by STYLE.
std::shared_ptr<KXButton> makeMusicRoundedButton(const std::string& title, double size, const KXStyle& style);
