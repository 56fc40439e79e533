/*
 * Builds message dialogs from alerts and runs them modally in nested loops. Running dialogs are
 * kept in a shared list beside an ended flag, so that setModalAlertsEnded() can dismiss the open
 * ones and make later runAlertModal() calls answer without a dialog.
 */
#include "platform/gtk/GtkAlert.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <vector>

#include "platform/base/MainThreadChecker.h"

namespace platform::ui::gtk {

namespace {

// Main thread only, like the dialogs.
struct ModalAlerts {
    std::vector<GtkDialog*> running;  // innermost last
    bool ended = false;
};

ModalAlerts& modalAlerts() {
    static ModalAlerts alerts;
    return alerts;
}

}  // namespace

GtkDialog* makeAlertDialog(GtkWindow* parent, const Alert& alert) {
    VELMORA_ASSERT_MAIN_THREAD("GtkAlert");
    GtkMessageType type = GTK_MESSAGE_WARNING;
    if (alert.style == AlertStyle::Informational) type = GTK_MESSAGE_INFO;
    if (alert.style == AlertStyle::Critical) type = GTK_MESSAGE_ERROR;
    GtkWidget* dialog =
        gtk_message_dialog_new(parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type,
                               GTK_BUTTONS_NONE, "%s", alert.messageText.c_str());
    if (!alert.informativeText.empty())
        gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", alert.informativeText.c_str());
    const auto buttons = alert.effectiveButtons();
    // Response ids count up from the first return code: with that at 1000, the third button
    // responds 1002.
    for (size_t i = 0; i < buttons.size(); ++i)
        gtk_dialog_add_button(GTK_DIALOG(dialog), buttons[i].c_str(), kAlertFirstButtonReturn + static_cast<int>(i));
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), kAlertFirstButtonReturn);
    if (!parent && !alert.windowTitle.empty()) gtk_window_set_title(GTK_WINDOW(dialog), alert.windowTitle.c_str());
    // A screen reader meets the alert by what it says, not by its kind ("Warning").
    if (AtkObject* spoken = gtk_widget_get_accessible(dialog); spoken && !alert.messageText.empty())
        atk_object_set_name(spoken, alert.messageText.c_str());
    return GTK_DIALOG(dialog);
}

int runAlertModal(const Alert& alert) {
    VELMORA_ASSERT_MAIN_THREAD("GtkAlert");
    auto& alerts = modalAlerts();
    if (alerts.ended) return alert.dismissReturnCode();
    GtkDialog* dialog = makeAlertDialog(nullptr, alert);
    // Listed before its loop starts, so that a setModalAlertsEnded() call made from inside that
    // loop finds it.
    alerts.running.push_back(dialog);
    const int response = gtk_dialog_run(dialog);
    std::erase(alerts.running, dialog);
    // gtk_dialog_run() leaves the dialog alive; it is off the list by now, so no later dismissal
    // reaches a destroyed widget.
    gtk_widget_destroy(GTK_WIDGET(dialog));
    return alert.returnCodeFor(response);
}

void setModalAlertsEnded(bool ended) {
    VELMORA_ASSERT_MAIN_THREAD("GtkAlert");
    auto& alerts = modalAlerts();
    // Set before the responses go out, so that code running as the loops unwind opens no further
    // alert. The list does not change during the walk below: a dialog is taken off only after its
    // gtk_dialog_run() returns.
    alerts.ended = ended;
    if (!ended) return;
    // Each response ends that dialog's own loop; the calls return as their
    // loops unwind, the innermost first.
    for (auto it = alerts.running.rbegin(); it != alerts.running.rend(); ++it)
        gtk_dialog_response(*it, GTK_RESPONSE_DELETE_EVENT);
}

}  // namespace platform::ui::gtk
