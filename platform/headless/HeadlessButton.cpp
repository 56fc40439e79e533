#include "platform/headless/HeadlessButton.h"

#include <cmath>

#include "platform/base/MainThreadChecker.h"
#include "platform/headless/HeadlessTextField.h"

namespace platform::ui::headless {

Size HeadlessButton::titleSize() const {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessButton");
    HeadlessTextField text;
    text.setFont(font_);
    text.setText(title_);
    return title_.empty() ? Size{0, 0} : text.measure(std::nullopt);
}

Size HeadlessButton::naturalSize() const {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessButton");
    const Size title = titleSize();
    const double image = image_.empty() ? 0 : 16;
    const double gap = (!title_.empty() && !image_.empty()) ? 4 : 0;
    const double padding = face_ == ButtonFace::Borderless ? 0 : face_ == ButtonFace::Rounded ? 2 * padding_ : 24;
    return {title.width + image + gap + padding, std::ceil(1.25 * font_.size) + 8};
}

bool HeadlessButton::press() {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessButton");
    if (!acts()) return false;
    const auto keep = shared_from_this();  // a delegate call may drop the button's owner
    if (delegate_) delegate_->buttonHighlightChanged(*this, true);
    if (delegate_) delegate_->buttonHighlightChanged(*this, false);
    if (delegate_) delegate_->buttonClicked(*this);
    return true;
}

bool HeadlessButton::holdDown(bool down) {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessButton");
    if (!acts()) return false;
    const auto keep = shared_from_this();
    if (delegate_) delegate_->buttonHighlightChanged(*this, down);
    return true;
}

bool HeadlessButton::hover(bool inside) {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessButton");
    if (!acts() || !tracksHover_) return false;
    const auto keep = shared_from_this();
    if (delegate_) delegate_->buttonHoverChanged(*this, inside);
    return true;
}

}  // namespace platform::ui::headless
