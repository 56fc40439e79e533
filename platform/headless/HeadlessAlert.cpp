/*
 * Records each alert before the responder is asked, so a responder reading alerts() finds the
 * current one last.
 */
#include "platform/headless/HeadlessAlert.h"

#include "platform/base/MainThreadChecker.h"

namespace platform::ui::headless {

int HeadlessAlertRunner::runModal(const Alert& alert) {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessAlertRunner");
    alerts_.push_back(alert);
    return alert.returnCodeFor(responder_ ? responder_(alert) : kAlertFirstButtonReturn);
}

}  // namespace platform::ui::headless
