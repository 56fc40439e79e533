#pragma once
// A gradient view without a screen: its colours and angle are plain state.
// Gives the guarantees of GradientView (see platform/ui/GradientView.h).

#include <optional>

#include "platform/base/MainThreadChecker.h"
#include "platform/ui/GradientView.h"

namespace platform::ui::headless {

class HeadlessGradientView : public GradientView {
public:
    void setColors(std::optional<Color> start, std::optional<Color> end) override {
        VELMORA_ASSERT_MAIN_THREAD("HeadlessGradientView");
        start_ = start;
        end_ = end;
    }
    std::optional<Color> startColor() const override { return start_; }
    std::optional<Color> endColor() const override { return end_; }
    void setAngle(double degrees) override {
        VELMORA_ASSERT_MAIN_THREAD("HeadlessGradientView");
        angle_ = degrees;
    }
    double angle() const override { return angle_; }
    void setHidden(bool hidden) override {
        VELMORA_ASSERT_MAIN_THREAD("HeadlessGradientView");
        hidden_ = hidden;
    }
    bool isHidden() const override { return hidden_; }

    // What a screen would show: a gradient only with both colours.
    bool drawsGradient() const { return !hidden_ && start_ && end_; }

private:
    std::optional<Color> start_, end_;
    double angle_ = 0;
    bool hidden_ = false;
};

}  // namespace platform::ui::headless
