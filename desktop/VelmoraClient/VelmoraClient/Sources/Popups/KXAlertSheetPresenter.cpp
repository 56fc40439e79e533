/*
 * Keeps an alert and its completion together while a window shows the sheet, then passes the
 * button's code on unchanged.
 */
#include "desktop/VelmoraClient/VelmoraClient/Sources/Popups/KXAlertSheetPresenter.h"

std::shared_ptr<KXAlertSheetPresenter> KXAlertSheetPresenter::presenterWithAlert(
    std::optional<platform::ui::Alert> alert, Completion completion) {
    return std::shared_ptr<KXAlertSheetPresenter>(new KXAlertSheetPresenter(std::move(alert), std::move(completion)));
}

bool KXAlertSheetPresenter::showForWindow(platform::ui::Window* window) {
    if (!window || !alert_) return false;
    // The sheet's completion holds the presenter until the sheet ends.
    window->beginSheet(*alert_, [self = shared_from_this()](int returnCode) { self->alertDidEnd(returnCode); });
    return true;
}

void KXAlertSheetPresenter::alertDidEnd(int returnCode) {
    // The completion stays set afterwards, so a presenter shown twice calls it for each sheet that
    // ends.
    if (completion_) completion_(returnCode);
}
