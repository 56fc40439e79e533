#pragma once
// What a text cell has before the desktop layer's own look (AppKit's plain text
// cell): text colour, font, wrapping, highlight and background style. A cell
// decides how its field's text shows; apply() hands that to the platform
// text field.
//
// Guarantees: main thread only; a cell belongs to one field and calls the
// change handler the field set on every change of its look; setAttribute()
// never throws.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/MainThreadChecker.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"

class KXBaseTextFieldCell {
public:
    KXBaseTextFieldCell();
    virtual ~KXBaseTextFieldCell() = default;
    virtual std::unique_ptr<KXBaseTextFieldCell> copy() const;

    void setChangeHandler(std::function<void()> handler) {
        VELMORA_ASSERT_MAIN_THREAD("KXBaseTextFieldCell");
        changed_ = std::move(handler);
    }

    const std::optional<platform::ui::Color>& textColor() const { return textColor_; }
    void setTextColor(std::optional<platform::ui::Color> color);
    const platform::ui::Font& font() const { return font_; }
    virtual void setFont(const platform::ui::Font& font);
    bool wraps() const { return wraps_; }
    void setWraps(bool wraps);
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted);
    // The cell lies on a dark background (a selected table row).
    bool isOnDarkBackground() const { return darkBackground_; }
    void setOnDarkBackground(bool dark);

    // The rectangle the text is drawn in, for BOUNDS and a text of TEXT_HEIGHT.
    virtual platform::ui::Rect titleRectForBounds(const platform::ui::Rect& bounds, double textHeight) const;
    virtual std::optional<platform::ui::Color> textColorToDraw() const { return textColor_; }
    virtual bool drawsVerticallyCentered() const { return false; }
    void apply(platform::ui::TextField& field) const;

    virtual bool setAttribute(const std::string& key, const std::string& value);
    virtual std::optional<std::string> attribute(const std::string& key) const;

protected:
    KXBaseTextFieldCell(const KXBaseTextFieldCell& other);
    void changed() const {
        if (changed_) changed_();
    }
    void setBaseFont(const platform::ui::Font& font);

private:
    std::function<void()> changed_;
    std::optional<platform::ui::Color> textColor_;
    platform::ui::Font font_;
    bool wraps_ = false, highlighted_ = false, darkBackground_ = false;
};
