#include "platform/headless/HeadlessCheckBox.h"

#include "platform/base/MainThreadChecker.h"

namespace platform::ui::headless {

bool HeadlessCheckBox::click() {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessCheckBox");
    if (hidden_ || !enabled_) return false;
    const auto keep = shared_from_this();  // the delegate may drop the box's owner
    on_ = !on_;
    if (delegate_) delegate_->checkBoxToggled(*this);
    return true;
}

}  // namespace platform::ui::headless
