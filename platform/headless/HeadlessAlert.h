#pragma once
// Alerts run application-modal without a screen. Each alert is kept, in the
// order run, and answered at once by the test's responder (or with the first
// button without one), so the modal call returns without a loop of its own.
// Main thread only. Sheets on a window are HeadlessWindow's.

#include <functional>
#include <vector>

#include "platform/base/MainThreadChecker.h"
#include "platform/ui/Alert.h"

namespace platform::ui::headless {

class HeadlessAlertRunner {
public:
    using Responder = std::function<int(const Alert&)>;

    // Keeps ALERT and answers the chosen button's return code; an answer of
    // the responder that is no button's code counts as a dismissal.
    int runModal(const Alert& alert);

    // Every alert run so far, in order.
    const std::vector<Alert>& alerts() const { return alerts_; }
    void setResponder(Responder responder) {
        VELMORA_ASSERT_MAIN_THREAD("HeadlessAlertRunner");
        responder_ = std::move(responder);
    }

private:
    std::vector<Alert> alerts_;
    Responder responder_;
};

}  // namespace platform::ui::headless
