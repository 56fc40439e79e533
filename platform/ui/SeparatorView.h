#pragma once
// A view that draws one vertical line, 1 point wide, down its middle (from
// (w / 2, 0) to (w / 2, h)) in a colour, or nothing without one.
//
// Guarantees: main thread only; nothing is drawn outside the view.

#include <optional>

#include "platform/ui/Drawing.h"
#include "platform/ui/View.h"

namespace platform::ui {

class SeparatorView : public View {
public:
    virtual void setLineColor(std::optional<Color> color) = 0;
    virtual std::optional<Color> lineColor() const = 0;

    virtual void setHidden(bool hidden) = 0;
    virtual bool isHidden() const = 0;
};

}  // namespace platform::ui
