#pragma once
// What every view the GTK back end makes gives the window that holds it: its
// GTK widget. A GTK view derives from its platform/ui interface and from
// GtkView; GtkUiWindow::setContentView() puts widget() into the window.
//
// The view owns a reference to its widget for as long as the view lives, so
// the widget outlives its removal from a window. Main thread only.

typedef struct _GtkWidget GtkWidget;

namespace platform::ui::gtk {

class GtkView {
public:
    virtual ~GtkView() = default;
    virtual GtkWidget* widget() const = 0;
};

}  // namespace platform::ui::gtk
