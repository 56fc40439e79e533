#pragma once
// A menu popped up at a point of a view or under a view: the items of the
// status menu (title, enabled, separator, action), shown until the user
// chooses one or dismisses it.
//
// Guarantees:
// - Main thread only. The delegate is never retained.
// - A chosen item's action runs on the main loop after the menu has closed;
//   popUpMenuDidClose() comes once per pop-up, before the action. A disabled item
//   or a separator cannot be chosen.
// - Popping up a menu that is open moves it; dismiss() closes it (reported).
// - The menu may be dropped inside popUpMenuDidClose() and inside an action.

#include <memory>
#include <vector>

#include "platform/ui/Drawing.h"
#include "platform/ui/StatusItem.h"
#include "platform/ui/View.h"

namespace platform::ui {

class PopUpMenu;

class PopUpMenuDelegate {
public:
    virtual ~PopUpMenuDelegate() = default;
    virtual void popUpMenuDidClose(PopUpMenu&) {}
};

class PopUpMenu {
public:
    virtual ~PopUpMenu() = default;
    virtual void setDelegate(PopUpMenuDelegate* delegate) = 0;
    virtual void setItems(std::vector<StatusMenuItem> items) = 0;
    virtual const std::vector<StatusMenuItem>& items() const = 0;
    // The menu's top left at POINT of VIEW (a shown view of the same back end).
    virtual void popUpAtPoint(View& view, Point point) = 0;
    // The menu's top left under VIEW's lower left corner.
    virtual void popUpUnderView(View& view) = 0;
    virtual void dismiss() = 0;
    virtual bool isOpen() const = 0;
};

}  // namespace platform::ui
