/*
 * Keeps two optional colours and an angle, and hands them to the platform gradient view made in
 * the constructor. The attribute functions use the same setters and fields as direct callers, so
 * both ways have one effect. Keys not known here go to KXBaseView, which refuses them.
 */
#include "desktop/Utils/Views/KXGradientView.h"

#include "desktop/Utils/KXColorUtils.h"
#include "platform/base/MainThreadChecker.h"
#include "platform/ui/Backend.h"

std::shared_ptr<KXGradientView> KXGradientView::create() {
    VELMORA_ASSERT_MAIN_THREAD("KXGradientView");
    return std::shared_ptr<KXGradientView>(new KXGradientView());
}

KXGradientView::KXGradientView() : view_(platform::ui::Backend::current().createGradientView()) {}

void KXGradientView::setStartColor(std::optional<platform::ui::Color> color) {
    VELMORA_ASSERT_MAIN_THREAD("KXGradientView");
    start_ = color;
    // The platform call takes both colours together, so the stored end colour goes along, or an
    // empty one while none is set.
    view_->setColors(start_, end_);
}

void KXGradientView::setEndColor(std::optional<platform::ui::Color> color) {
    VELMORA_ASSERT_MAIN_THREAD("KXGradientView");
    end_ = color;
    view_->setColors(start_, end_);
}

void KXGradientView::setAngle(double degrees) {
    VELMORA_ASSERT_MAIN_THREAD("KXGradientView");
    angle_ = degrees;
    view_->setAngle(degrees);
}

bool KXGradientView::setAttribute(const std::string& key, const std::string& value) {
    VELMORA_ASSERT_MAIN_THREAD("KXGradientView");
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
        // Text that does not read leaves the angle as it was: "45" sets 45, while "45deg" only
        // answers false.
        if (angle) setAngle(*angle);
        return angle.has_value();
    }
    return KXBaseView::setAttribute(key, value);
}

std::optional<std::string> KXGradientView::attribute(const std::string& key) const {
    VELMORA_ASSERT_MAIN_THREAD("KXGradientView");
    // An unset colour falls through to the base, which answers no value.
    if (key == "__startClr" && start_) return KXColorUtils::hexRepresentation(*start_);
    if (key == "__endClr" && end_) return KXColorUtils::hexRepresentation(*end_);
    // Written with six decimals: an angle of 45 reads back as "45.000000", which readNumber()
    // accepts again.
    if (key == "__angleFlt") return std::to_string(angle_);
    return KXBaseView::attribute(key);
}
