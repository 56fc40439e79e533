#pragma once
// A cell that fills its frame with one colour: an opaque colour replaces
// what lies beneath, any other alpha is blended over it; no colour draws
// nothing. A copy carries its own copy of the colour. Main thread only.

#include <memory>
#include <optional>

#include "platform/base/MainThreadChecker.h"
#include "platform/ui/Drawing.h"
#include "platform/ui/Window.h"

typedef struct _cairo cairo_t;

class KXSeparatorCell {
public:
    const std::optional<platform::ui::Color>& color() const { return color_; }
    void setColor(std::optional<platform::ui::Color> color) {
        VELMORA_ASSERT_MAIN_THREAD("KXSeparatorCell");
        color_ = color;
    }
    std::unique_ptr<KXSeparatorCell> copy() const {
        VELMORA_ASSERT_MAIN_THREAD("KXSeparatorCell");
        return std::make_unique<KXSeparatorCell>(*this);
    }
    // Draws into CR (a drawing view's context) over FRAME.
    void drawWithFrame(cairo_t* cr, const platform::ui::Rect& frame) const;

private:
    std::optional<platform::ui::Color> color_;
};
