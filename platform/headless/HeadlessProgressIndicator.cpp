#include "platform/headless/HeadlessProgressIndicator.h"

namespace platform::ui::headless {

void HeadlessProgressIndicator::setValue(double value) { value_ = progressValue(value); }

}  // namespace platform::ui::headless
