#pragma once
// A view filled with a linear gradient from a start to an end colour across
// its whole bounds, at an angle in degrees (0: left to right; 90: bottom to
// top, counter-clockwise as the desktop layer measures it).
//
// Guarantees: main thread only. Without both colours the view draws nothing;
// a negative angle is drawn as 0.

#include <optional>

#include "platform/base/MainThreadChecker.h"
#include "platform/ui/Drawing.h"
#include "platform/ui/View.h"

namespace platform::ui {

class GradientView : public View {
public:
    virtual void setColors(std::optional<Color> start, std::optional<Color> end) = 0;
    virtual std::optional<Color> startColor() const = 0;
    virtual std::optional<Color> endColor() const = 0;
    virtual void setAngle(double degrees) = 0;
    virtual double angle() const = 0;
    // The angle the view draws with (the given one, or 0 when it is negative).
    double drawnAngle() const {
        VELMORA_ASSERT_MAIN_THREAD("GradientView");
        return angle() < 0 ? 0 : angle();
    }

    virtual void setHidden(bool hidden) = 0;
    virtual bool isHidden() const = 0;
};

}  // namespace platform::ui
