#pragma once
// A view's accessibility (platform/ui/Accessibility.h) handed to GTK's
// accessible objects (ATK), which the accessibility bus's bridge reads for
// screen readers: role, name and description on the widget's accessible
// object, the tooltip on the widget. GTK's accessible classes take a
// widget's states from the widget itself, so a button drawn as a check box
// would never say it is checked: for a view given a checked state, its
// accessible object's class answers its state set with CHECKABLE and
// CHECKED added from the object's own data (the class's state answer is
// wrapped once per class). Main thread only.

#include "platform/ui/Accessibility.h"

typedef struct _GtkWidget GtkWidget;

namespace platform::ui::gtk {

// Applies ACCESSIBILITY to WIDGET; with ANNOUNCE a change of the checked
// state is told to screen readers.
void applyAccessibility(GtkWidget* widget, const Accessibility& accessibility, bool announce);

}  // namespace platform::ui::gtk
