/*
 * Runs a critical modal alert with the caller's text and reports the outcome twice: as the
 * returned response code and through the optional delegate, which hears of the update choice first
 * and of the closing last.
 */
#include "desktop/VelmoraClient/VelmoraClient/Sources/ServerStatus/UnsupportedStatusWindowController.h"

#include "platform/base/MainThreadChecker.h"
#include "platform/session/Localization.h"
#include "platform/ui/Backend.h"

int UnsupportedStatusWindowController::showModalWithDetailedTextUpdateButtonTitle(
    const std::optional<std::string>& text, const std::optional<std::string>& title) {
    VELMORA_ASSERT_MAIN_THREAD("UnsupportedStatusWindowController");
    if (!text || text->empty() || !platform::ui::Backend::installed()) return kModalResponseAborted;
    platform::ui::Alert alert;
    alert.windowTitle = *text;
    alert.messageText = *text;
    alert.style = platform::ui::AlertStyle::Critical;
    alert.addButtonWithTitle(platform::localized("OK"));
    alert.addButtonWithTitle(title && !title->empty() ? *title : platform::localized("Check for Updates"));
    // Closing the window only closes it, as OK does: it never starts the update check.
    alert.dismissalCode = kModalResponseOK;
    const int response = platform::ui::Backend::current().runModalAlert(alert);
    if (response == kModalResponseCheckForUpdates && delegate_)
        delegate_->unsupportedStatusControllerCheckForUpdatesAction(*this);
    // Tested again because the update callback above may have cleared or replaced the delegate
    // through setDelegate. An aborted call returns earlier and reaches neither callback.
    if (delegate_) delegate_->unsupportedStatusControllerWindowWillClose(*this);
    return response;
}
