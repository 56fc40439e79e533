#pragma once
// An icon in the desktop's panel (a status notifier item) with a menu.
//
// Guarantees:
// - Main thread only. The delegate is never retained; its calls and the
//   items' actions arrive from the toolkit's event handling on the main loop,
//   never inside a call made on the status item.
// - setMenu() replaces the menu's items whole; an open menu shows the new
//   titles and states at once. menu() answers what was last set.
// - setIcon() names the icon (a themed icon name, looked up first in the
//   folder given to setIconThemePath()); the alternate icon is shown while
//   the item is highlighted where the panel supports it, else never.
// - The status item may be dropped inside its own callbacks; it disappears
//   from the panel when dropped.

#include <functional>
#include <string>
#include <vector>

namespace platform::ui {

struct StatusMenuItem {
    int tag = -1;  // how its owner finds it; -1 for none
    std::string title;
    bool enabled = true;
    bool separator = false;  // a separator line (title, tag and action unused)
    std::function<void()> action;
};

class StatusItem;

class StatusItemDelegate {
public:
    virtual ~StatusItemDelegate() = default;
    // The menu is about to be shown.
    virtual void statusItemMenuWillOpen(StatusItem&) {}
};

class StatusItem {
public:
    virtual ~StatusItem() = default;
    virtual void setDelegate(StatusItemDelegate* delegate) = 0;
    virtual void setIconThemePath(const std::string& folder) = 0;
    virtual void setIcon(const std::string& name, const std::string& alternateName) = 0;
    virtual std::string icon() const = 0;
    virtual std::string alternateIcon() const = 0;
    virtual void setToolTip(const std::string& text) = 0;
    virtual std::string toolTip() const = 0;
    virtual void setMenu(std::vector<StatusMenuItem> items) = 0;
    virtual const std::vector<StatusMenuItem>& menu() const = 0;
};

}  // namespace platform::ui
