#pragma once
// A progress indicator: a spinning wheel, or a bar that fills with the value
// (or moves to and fro while the amount is unknown).
//
// Guarantees:
// - Main thread only; nothing is reported.
// - The value is clamped into 0 … 1; a value that is not a number counts as 0.
// - A spinner, and an indeterminate bar, move only between startAnimation()
//   and stopAnimation(); a hidden indicator does not animate but keeps its state.
// - A spinner's wheel draws in its ink: the back end's fixed ink (the same in
//   every theme, for the views' own light grounds) until a view that draws
//   it on another ground (a selected row's blue) gives it that ground's text
//   colour; none gives the fixed ink back.

#include <algorithm>
#include <cmath>
#include <optional>

#include "platform/ui/Drawing.h"
#include "platform/ui/View.h"

namespace platform::ui {

// VALUE as an indicator shows it: clamped into 0 … 1, not-a-number as 0.
inline double progressValue(double value) { return std::isnan(value) ? 0 : std::clamp(value, 0.0, 1.0); }

enum class ProgressStyle { Spinner, Bar };

class ProgressIndicator : public View {
public:
    virtual void setStyle(ProgressStyle style) = 0;
    virtual ProgressStyle style() const = 0;
    virtual void setIndeterminate(bool indeterminate) = 0;
    virtual bool isIndeterminate() const = 0;
    virtual void setValue(double value) = 0;
    virtual double value() const = 0;
    virtual void startAnimation() = 0;
    virtual void stopAnimation() = 0;
    virtual bool isAnimating() const = 0;
    virtual void setHidden(bool hidden) = 0;
    virtual bool isHidden() const = 0;
    virtual void setInk(std::optional<Color> ink) = 0;
    virtual std::optional<Color> ink() const = 0;
};

}  // namespace platform::ui
