#pragma once
// A button cell with the client's own look: a title colour per state and an
// image for disabled, pressed and hovered. Interface-file attributes:
// "__titleClr", "__alternateClr", "__highlightedClr", "__disabledClr" (hex
// text), "__highlightedImg", "__disabledImg", "__hoveredImg" (image files),
// "__noFocusRing" (any value turns the focus ring off).
//
// Main thread only; see KXBaseButtonCell.h for the rest.

#include <memory>
#include <optional>

#include "desktop/Utils/Controls/KXBaseButtonCell.h"
#include "platform/base/MainThreadChecker.h"

class KXButtonCell : public KXBaseButtonCell {
public:
    KXButtonCell() = default;
    std::unique_ptr<KXBaseButtonCell> copy() const override;

    using OptionalColor = std::optional<platform::ui::Color>;
    const OptionalColor& titleColor() const { return titleColor_; }
    void setTitleColor(OptionalColor color);
    const OptionalColor& highlightedTitleColor() const { return highlightedTitleColor_; }
    void setHighlightedTitleColor(OptionalColor color);
    const OptionalColor& alternateTitleColor() const { return alternateTitleColor_; }
    void setAlternateTitleColor(OptionalColor color);
    const OptionalColor& disabledTitleColor() const { return disabledTitleColor_; }
    void setDisabledTitleColor(OptionalColor color);

    const platform::ui::Image& highlightedImage() const { return highlightedImage_; }
    void setHighlightedImage(const platform::ui::Image& image);
    const platform::ui::Image& disabledImage() const { return disabledImage_; }
    // On a change keeps IMAGE and stops the base cell's dimming of disabled images.
    void setDisabledImage(const platform::ui::Image& image);
    const platform::ui::Image& hoveredImage() const { return hoveredImage_; }
    // On a change keeps IMAGE; in every case the cell tracks the mouse
    // exactly when a hovered image is set.
    void setHoveredImage(const platform::ui::Image& image);
    bool isHovered() const { return hovered_; }

    void mouseEntered() override;
    void mouseExited() override;

    // Disabled: the disabled colour; pressed: the highlighted colour; an
    // alternate colour and a state that is not off: the alternate colour;
    // else the title colour. Any of them may be unset (the title keeps its
    // own attributes).
    OptionalColor desiredTitleColor() const;
    // A disabled image while disabled; else pressed: the highlighted image;
    // else hovered: the hovered image; else none.
    platform::ui::Image desiredImage() const;

    std::optional<platform::ui::Color> titleColorToDraw() const override {
        VELMORA_ASSERT_MAIN_THREAD("KXButtonCell");
        return desiredTitleColor();
    }
    platform::ui::Image imageToDraw() const override;

    bool setAttribute(const std::string& key, const std::string& value) override;
    std::optional<std::string> attribute(const std::string& key) const override;

protected:
    KXButtonCell(const KXButtonCell& other) = default;

private:
    OptionalColor titleColor_, highlightedTitleColor_, alternateTitleColor_, disabledTitleColor_;
    platform::ui::Image highlightedImage_, disabledImage_, hoveredImage_;
    bool hovered_ = false;
};
