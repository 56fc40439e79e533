/*
 * Passes each new value through progressValue(), so value() answers that result and not the raw
 * argument.
 */
#include "platform/headless/HeadlessProgressIndicator.h"

#include "platform/base/MainThreadChecker.h"

namespace platform::ui::headless {

void HeadlessProgressIndicator::setValue(double value) {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessProgressIndicator");
    value_ = progressValue(value);
}

}  // namespace platform::ui::headless
