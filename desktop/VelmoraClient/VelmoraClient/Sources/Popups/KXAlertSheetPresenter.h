#pragma once
// Shows an alert as a sheet on a window and calls a completion with the
// chosen button's return code (1000 for the first button, 1001 for the
// second, …). The presenter keeps itself alive until its sheet ends, so a
// caller may drop it right after showForWindow(). Main thread.

#include <functional>
#include <memory>
#include <optional>

#include "platform/ui/Alert.h"
#include "platform/ui/Window.h"

class KXAlertSheetPresenter : public std::enable_shared_from_this<KXAlertSheetPresenter> {
public:
    using Completion = std::function<void(int returnCode)>;

    static std::shared_ptr<KXAlertSheetPresenter> presenterWithAlert(std::optional<platform::ui::Alert> alert,
                                                                     Completion completion);

    // Without a window or without an alert shows nothing and answers false;
    // the completion is then never called.
    bool showForWindow(platform::ui::Window* window);
    // The sheet ended with RETURN_CODE: calls the completion (when set).
    void alertDidEnd(int returnCode);

    const std::optional<platform::ui::Alert>& alert() const { return alert_; }
    const Completion& completion() const { return completion_; }

private:
    KXAlertSheetPresenter(std::optional<platform::ui::Alert> alert, Completion completion)
        : alert_(std::move(alert)), completion_(std::move(completion)) {}

    std::optional<platform::ui::Alert> alert_;
    Completion completion_;
};
