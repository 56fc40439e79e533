#pragma once
// A separator without a screen: its line colour is plain state. Gives the
// guarantees of SeparatorView (see platform/ui/SeparatorView.h).

#include <optional>

#include "platform/base/MainThreadChecker.h"
#include "platform/ui/SeparatorView.h"

namespace platform::ui::headless {

class HeadlessSeparatorView : public SeparatorView {
public:
    void setLineColor(std::optional<Color> color) override {
        VELMORA_ASSERT_MAIN_THREAD("HeadlessSeparatorView");
        color_ = color;
    }
    std::optional<Color> lineColor() const override { return color_; }
    void setHidden(bool hidden) override {
        VELMORA_ASSERT_MAIN_THREAD("HeadlessSeparatorView");
        hidden_ = hidden;
    }
    bool isHidden() const override { return hidden_; }

private:
    std::optional<Color> color_;
    bool hidden_ = false;
};

}  // namespace platform::ui::headless
