#include "desktop/Utils/Views/KXGradientView.h"

#include "desktop/Utils/KXColorUtils.h"
#include "platform/ui/Backend.h"

std::shared_ptr<KXGradientView> KXGradientView::create() {
    return std::shared_ptr<KXGradientView>(new KXGradientView());
}

KXGradientView::KXGradientView() : view_(platform::ui::Backend::current().createGradientView()) {}

void KXGradientView::setStartColor(std::optional<platform::ui::Color> color) {
    start_ = color;
    view_->setColors(start_, end_);
}

void KXGradientView::setEndColor(std::optional<platform::ui::Color> color) {
    end_ = color;
    view_->setColors(start_, end_);
}

void KXGradientView::setAngle(double degrees) {
    angle_ = degrees;
    view_->setAngle(degrees);
}

bool KXGradientView::setAttribute(const std::string& key, const std::string& value) {
    if (key == "__startClr") {
        setStartColor(KXColorUtils::colorWithHexRepresentation(value));
        return true;
    }
    if (key == "__endClr") {
        setEndColor(KXColorUtils::colorWithHexRepresentation(value));
        return true;
    }
    if (key == "__angleFlt") {
        const auto angle = readNumber(value);
        if (angle) setAngle(*angle);
        return angle.has_value();
    }
    return KXBaseView::setAttribute(key, value);
}

std::optional<std::string> KXGradientView::attribute(const std::string& key) const {
    if (key == "__startClr" && start_) return KXColorUtils::hexRepresentation(*start_);
    if (key == "__endClr" && end_) return KXColorUtils::hexRepresentation(*end_);
    if (key == "__angleFlt") return std::to_string(angle_);
    return KXBaseView::attribute(key);
}
