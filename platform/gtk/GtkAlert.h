#pragma once
// Alerts as GTK message dialogs: one button per return code, left to right
// (1000, 1001, …; see platform/ui/Alert.h), the first one the default. A
// dismissal without a button (Escape, the close box) answers the alert's
// dismissal code. A screen reader meets each as an alert named by its
// message text. Main thread only; the dialogs run on the GLib main context
// that EventLoop::main() drives.

#include "platform/ui/Alert.h"

typedef struct _GtkWindow GtkWindow;
typedef struct _GtkDialog GtkDialog;

namespace platform::ui::gtk {

// A modal message dialog for ALERT, not yet shown. With PARENT it is that
// window's sheet (transient for it, destroyed with it); without, it carries
// the alert's window title. The caller destroys it.
GtkDialog* makeAlertDialog(GtkWindow* parent, const Alert& alert);

// Shows ALERT application-modal and answers the chosen button's return code.
// The main context keeps running meanwhile (other windows repaint, timers fire).
// While modal alerts are ended (below) it shows nothing and answers the
// alert's dismissal code at once.
int runAlertModal(const Alert& alert);

// ENDED true: every alert runAlertModal() shows now is dismissed (each call
// answers its dismissal code, the innermost first) and later calls answer at
// once, until this is called with false. The application sets it while it
// ends, so that no alert's own loop holds the program.
void setModalAlertsEnded(bool ended);

}  // namespace platform::ui::gtk
