#include "platform/headless/HeadlessAlert.h"

namespace platform::ui::headless {

int HeadlessAlertRunner::runModal(const Alert& alert) {
    alerts_.push_back(alert);
    return alert.returnCodeFor(responder_ ? responder_(alert) : kAlertFirstButtonReturn);
}

}  // namespace platform::ui::headless
