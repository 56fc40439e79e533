#pragma once
// A button cell drawn as a capsule (corner radii half its height) filled with
// a background colour per state, with the title in the brand typeface.
// Interface-file attributes: "__horPadding" (points left and right of the
// title) and, for descriptions, the four background colours
// "__backgroundClr", "__alternateBackgroundClr", "__highlightedBackgroundClr",
// "__disabledBackgroundClr" (hex text). Main thread only.

#include <memory>
#include <optional>

#include "desktop/Utils/Controls/KXProximaButtonCell.h"
#include "platform/base/MainThreadChecker.h"

class KXRoundedButtonCell : public KXProximaButtonCell {
public:
    KXRoundedButtonCell() = default;
    std::unique_ptr<KXBaseButtonCell> copy() const override;

    const OptionalColor& backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(OptionalColor color);
    const OptionalColor& alternateBackgroundColor() const { return alternateBackgroundColor_; }
    void setAlternateBackgroundColor(OptionalColor color);
    const OptionalColor& highlightedBackgroundColor() const { return highlightedBackgroundColor_; }
    void setHighlightedBackgroundColor(OptionalColor color);
    const OptionalColor& disabledBackgroundColor() const { return disabledBackgroundColor_; }
    void setDisabledBackgroundColor(OptionalColor color);
    double horizontalPadding() const override { return horizontalPadding_; }
    void setHorizontalPadding(double padding);

    // Disabled: the disabled colour; else pressed: the highlighted colour;
    // else on (exactly 1): the alternate colour; else the background colour.
    // A state colour that is not set falls back to the background colour.
    OptionalColor backgroundColorToDraw() const;

    platform::ui::ButtonFace face() const override { return platform::ui::ButtonFace::Rounded; }
    std::optional<platform::ui::Color> faceColor() const override {
        VELMORA_ASSERT_MAIN_THREAD("KXRoundedButtonCell");
        return backgroundColorToDraw();
    }

    // BASE is the plain cell's size (w, h); the width is the smaller of
    // BOUNDS_WIDTH and the rounded-up 2 × padding + the title's width (never
    // more than the bounds); the height is h.
    platform::ui::Size cellSizeForBounds(double boundsWidth, platform::ui::Size base, double titleWidth) const;
    platform::ui::Size cellSize(const platform::ui::Button& button) const override;

    bool setAttribute(const std::string& key, const std::string& value) override;
    std::optional<std::string> attribute(const std::string& key) const override;

protected:
    KXRoundedButtonCell(const KXRoundedButtonCell& other) = default;

private:
    OptionalColor backgroundColor_, alternateBackgroundColor_, highlightedBackgroundColor_, disabledBackgroundColor_;
    double horizontalPadding_ = 0;
};
