#pragma once
// A view's accessibility (platform/ui/Accessibility.h) handed to GTK's
// accessible objects (ATK), which the accessibility bus's bridge reads for
// screen readers: role, name and description on the widget's accessible
// object, the tooltip on the widget. GTK's accessible classes take a
// widget's states from the widget itself, so a button drawn as a check box
// would never say it is checked: for a view given a checked state, its
// accessible object's class answers its state set with CHECKABLE and
// CHECKED added from the object's own data (the class's state answer is
// wrapped once per class; a class's answer that chains up to a wrapped
// parent class gets the parent's own answer). A list's rows are told the
// same way: role list item, their name, SELECTABLE and FOCUSABLE while the
// list lets the user select, with SELECTED and FOCUSED from the list, and
// CHECKABLE and CHECKED from a check box inside the row (whose change is
// told on the item as well).
//
// An accessible object can outlive its widget: a screen reader's bridge
// keeps objects it has handed to a reader for a while, and reads their
// states on each later read. Such an object answers a state set holding
// DEFUNCT and TRANSIENT alone, never none, whatever its class (the toolkit's
// label and window would answer none, which the bridge takes for a fault on
// every read until it lets go, and others would ask the gone widget): every
// widget's accessible class is wrapped as its first object is made. The
// bridge caches no transient object, so a gone object never goes back into
// its cache, where it would stay unwatched once freed. Main thread only.

#include <cstddef>
#include <string>

#include "platform/ui/Accessibility.h"

typedef struct _GtkWidget GtkWidget;

namespace platform::ui::gtk {

// Makes the accessible objects of gone widgets answer a defunct state set
// (see above); before widgets are made (again: nothing more).
void keepStateSetsOfGoneWidgets();

// Applies ACCESSIBILITY to WIDGET (an empty description takes back one set
// before: the toolkit's own shows again); with ANNOUNCE a change of the checked
// state is told to screen readers, on the widget and, inside a list's row,
// on the row's item.
void applyAccessibility(GtkWidget* widget, const Accessibility& accessibility, bool announce);

// Tells a screen reader that ROW, showing the row INDEX of its list, is a
// list item named NAME (empty: left as it is), described as DESCRIPTION
// (empty: none), SELECTABLE or not, SELECTED
// or not, FOCUSED or not (the list's keyboard focus on it), checked as the
// first check box inside it is. A change of the selected or focused state is
// announced (for a row told for the first time, the state it has), and a
// change of its checked state when it showed the same INDEX before.
void applyListItem(GtkWidget* row, size_t index, const std::string& name, const std::string& description,
                   bool selectable, bool selected, bool focused);

// ROW, told as a list item before, is put aside (hidden until it shows a
// row again): its item is no longer selected or focused, untold, and when it
// shows a row again it shows another.
void setListItemAside(GtkWidget* row);

// Tells a screen reader that the keyboard in LIST is now on ROW.
void announceActiveItem(GtkWidget* list, GtkWidget* row);

}  // namespace platform::ui::gtk
