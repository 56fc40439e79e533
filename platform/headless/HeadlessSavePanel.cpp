/*
 * Lets a panel be begun once and answered once; choose() and cancel() both end in finish(), which
 * hands the result to answer_.
 */
#include "platform/headless/HeadlessSavePanel.h"

#include "platform/base/MainThreadChecker.h"

namespace platform::ui::headless {

bool HeadlessSavePanel::begin(Window* parent, Completion completion) {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessSavePanel");
    // begun_ is not reset by finish(), so a panel that has answered cannot be begun again.
    if (begun_) return false;
    begun_ = showing_ = true;
    parent_ = parent;
    answer_.hold(std::move(completion));
    return true;
}

void HeadlessSavePanel::choose(const std::string& path) {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessSavePanel");
    finish(path.empty() ? path : savePathWithExtension(path, options_.allowedExtensions));
}

void HeadlessSavePanel::cancel() {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessSavePanel");
    finish(std::nullopt);
}

void HeadlessSavePanel::finish(std::optional<std::string> path) {
    // Drops an answer before begin() and a second one after the first.
    if (!showing_) return;
    showing_ = false;
    answer_.answer(std::move(path));
}

}  // namespace platform::ui::headless
