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

class KXStyle;

// A one-line label in the brand font of STYLE (KXProximaFontStyle) at SIZE.
std::shared_ptr<KXTextField> makeMusicLabel(unsigned style, double size);
// A borderless button without a focus ring showing the music image IMAGE (none: no image).
std::shared_ptr<KXButton> makeMusicImageButton(const std::optional<std::string>& image = std::nullopt);
// A capsule button titled TITLE in the semibold brand font at SIZE, coloured by STYLE.
std::shared_ptr<KXButton> makeMusicRoundedButton(const std::string& title, double size, const KXStyle& style);
