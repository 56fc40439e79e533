#pragma once
// A view filled with a linear gradient from a start to an end colour at an
// angle in degrees; only when both colours are set, and a negative angle is
// drawn as 0. Interface-file attributes: "__startClr", "__endClr" (hex
// text), "__angleFlt" (number). Main thread only.

#include <memory>
#include <optional>

#include "desktop/Utils/Views/KXBaseView.h"
#include "platform/ui/GradientView.h"

class KXGradientView : public KXBaseView {
public:
    static std::shared_ptr<KXGradientView> create();

    const std::optional<platform::ui::Color>& startColor() const { return start_; }
    void setStartColor(std::optional<platform::ui::Color> color);
    const std::optional<platform::ui::Color>& endColor() const { return end_; }
    void setEndColor(std::optional<platform::ui::Color> color);
    double angle() const { return angle_; }
    void setAngle(double degrees);

    bool setAttribute(const std::string& key, const std::string& value) override;
    std::optional<std::string> attribute(const std::string& key) const override;

    std::shared_ptr<platform::ui::View> platformView() const override { return view_; }
    const std::shared_ptr<platform::ui::GradientView>& gradientView() const { return view_; }

protected:
    KXGradientView();
    void platformSetHidden(bool hidden) override { view_->setHidden(hidden); }

private:
    std::shared_ptr<platform::ui::GradientView> view_;
    std::optional<platform::ui::Color> start_, end_;
    double angle_ = 0;
};
