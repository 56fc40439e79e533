#pragma once
// A progress indicator without a screen: its style, value and animation are
// plain state. Gives the guarantees of ProgressIndicator (see
// platform/ui/ProgressIndicator.h).

#include "platform/ui/ProgressIndicator.h"

namespace platform::ui::headless {

class HeadlessProgressIndicator : public ProgressIndicator {
public:
    void setStyle(ProgressStyle style) override { style_ = style; }
    ProgressStyle style() const override { return style_; }
    void setIndeterminate(bool indeterminate) override { indeterminate_ = indeterminate; }
    bool isIndeterminate() const override { return indeterminate_; }
    void setValue(double value) override;
    double value() const override { return value_; }
    void startAnimation() override { animating_ = true; }
    void stopAnimation() override { animating_ = false; }
    bool isAnimating() const override { return animating_; }
    void setHidden(bool hidden) override { hidden_ = hidden; }
    bool isHidden() const override { return hidden_; }
    void setInk(std::optional<Color> ink) override { ink_ = ink; }
    std::optional<Color> ink() const override { return ink_; }
    // Whether a person would see it move now.
    bool isMoving() const { return animating_ && !hidden_ && (style_ == ProgressStyle::Spinner || indeterminate_); }

private:
    ProgressStyle style_ = ProgressStyle::Spinner;
    double value_ = 0;
    bool indeterminate_ = false, animating_ = false, hidden_ = false;
    std::optional<Color> ink_;
};

}  // namespace platform::ui::headless
