#pragma once
// Alerts as GTK message dialogs: one button per return code, left to right
// (1000, 1001, …; see platform/ui/Alert.h), the first one the default. A
// dismissal without a button (Escape, the close box) answers the alert's
// dismissal code. Main thread only; the dialogs run on the GLib main context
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
int runAlertModal(const Alert& alert);

}  // namespace platform::ui::gtk
