/*
 * Records what callers set and derives one answer from it, isMoving(). The setters do not touch
 * each other's state, so they can be called in any order. Hiding does not stop the animation: an
 * indicator that is hidden and shown again moves as before, without another startAnimation().
 */
#pragma once
// A progress indicator without a screen: its style, value and animation are
// plain state. Gives the guarantees of ProgressIndicator (see
// platform/ui/ProgressIndicator.h).

#include "platform/base/MainThreadChecker.h"
#include "platform/ui/ProgressIndicator.h"

namespace platform::ui::headless {

class HeadlessProgressIndicator : public ProgressIndicator {
public:
    void setStyle(ProgressStyle style) override {
        VELMORA_ASSERT_MAIN_THREAD("HeadlessProgressIndicator");
        style_ = style;
    }
    ProgressStyle style() const override { return style_; }
    void setIndeterminate(bool indeterminate) override {
        VELMORA_ASSERT_MAIN_THREAD("HeadlessProgressIndicator");
        indeterminate_ = indeterminate;
    }
    bool isIndeterminate() const override { return indeterminate_; }
    void setValue(double value) override;
    double value() const override { return value_; }
    // A flag, not a count: after two starts a single stopAnimation() ends it.
    void startAnimation() override {
        VELMORA_ASSERT_MAIN_THREAD("HeadlessProgressIndicator");
        animating_ = true;
    }
    void stopAnimation() override {
        VELMORA_ASSERT_MAIN_THREAD("HeadlessProgressIndicator");
        animating_ = false;
    }
    bool isAnimating() const override { return animating_; }
    void setHidden(bool hidden) override {
        VELMORA_ASSERT_MAIN_THREAD("HeadlessProgressIndicator");
        hidden_ = hidden;
    }
    bool isHidden() const override { return hidden_; }
    // An empty optional takes back a colour set earlier.
    void setInk(std::optional<Color> ink) override {
        VELMORA_ASSERT_MAIN_THREAD("HeadlessProgressIndicator");
        ink_ = ink;
    }
    std::optional<Color> ink() const override { return ink_; }
    // Whether a person would see it move now.
    bool isMoving() const {
        VELMORA_ASSERT_MAIN_THREAD("HeadlessProgressIndicator");
        // An animated, shown spinner moves whatever indeterminate_ says; another style needs that
        // flag too. Such an indicator, animated but determinate, gives false, and
        // setIndeterminate(true) alone turns that to true.
        return animating_ && !hidden_ && (style_ == ProgressStyle::Spinner || indeterminate_);
    }

private:
    // A new indicator is a spinner at rest, still until startAnimation().
    ProgressStyle style_ = ProgressStyle::Spinner;
    double value_ = 0;
    bool indeterminate_ = false, animating_ = false, hidden_ = false;
    std::optional<Color> ink_;
};

}  // namespace platform::ui::headless
