#pragma once
// What every view the GTK back end makes gives the window that holds it: its
// GTK widget. A GTK view derives from its platform/ui interface and from
// GtkView; GtkUiWindow::setContentView() puts widget() into the window.
//
// The view owns a reference to its widget for as long as the view lives, so
// the widget outlives its removal from a window. Main thread only.

#include <vector>

#include "platform/base/MainThreadChecker.h"
#include "platform/ui/View.h"

typedef struct _GtkWidget GtkWidget;

namespace platform::ui::gtk {

class GtkView {
public:
    virtual ~GtkView() = default;
    virtual GtkWidget* widget() const = 0;
    // The widgets a screen reader meets for this view: the widget itself, or
    // what inside it takes the keyboard.
    virtual std::vector<GtkWidget*> accessibleWidgets() const {
        VELMORA_ASSERT_MAIN_THREAD("GtkView");
        return {widget()};
    }
};

// The widget of VIEW when the GTK back end made it; null for none.
inline GtkWidget* widgetOf(const View* view) {
    const auto* native = dynamic_cast<const GtkView*>(view);
    return native ? native->widget() : nullptr;
}

// Takes WIDGET out of whatever holds it (the widget's own view keeps it alive).
void takeFromParent(GtkWidget* widget);
// Takes VIEW's widget out of CONTAINER when CONTAINER holds it.
void removeFromContainer(GtkWidget* container, const View* view);

}  // namespace platform::ui::gtk
