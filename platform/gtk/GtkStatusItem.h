#pragma once
// A status item as an Ayatana AppIndicator: a StatusNotifierItem on the
// session bus whose GTK menu is exported over D-Bus (com.canonical.dbusmenu)
// for the panel to show. Without a StatusNotifierWatcher on the bus the
// indicator falls back to a tray icon. The panel shows no highlighted image,
// so the alternate icon is kept but never shown. The tool tip is the
// indicator's title. Gives the guarantees of StatusItem
// (see platform/ui/StatusItem.h).
//
// setMenu() updates the GTK menu in place when the new items have the same
// shape (count and separators), so an open menu is not torn down; otherwise
// the menu is rebuilt.

#include <memory>
#include <string>
#include <vector>

#include "platform/base/MainThreadChecker.h"
#include "platform/ui/StatusItem.h"

struct _AppIndicator;
struct _GtkWidget;

namespace platform::ui::gtk {

class GtkStatusItem : public StatusItem, public std::enable_shared_from_this<GtkStatusItem> {
public:
    explicit GtkStatusItem(const std::string& id);
    ~GtkStatusItem() override;
    GtkStatusItem(const GtkStatusItem&) = delete;
    GtkStatusItem& operator=(const GtkStatusItem&) = delete;

    void setDelegate(StatusItemDelegate* delegate) override {
        VELMORA_ASSERT_MAIN_THREAD("GtkStatusItem");
        delegate_ = delegate;
    }
    void setIconThemePath(const std::string& folder) override;
    void setIcon(const std::string& name, const std::string& alternateName) override;
    std::string icon() const override { return icon_; }
    std::string alternateIcon() const override { return alternateIcon_; }
    void setToolTip(const std::string& text) override;
    std::string toolTip() const override { return toolTip_; }
    void setMenu(std::vector<StatusMenuItem> items) override;
    const std::vector<StatusMenuItem>& menu() const override { return items_; }

    // The GTK menu, for tests that pop it up.
    _GtkWidget* gtkMenu() const { return menu_; }

private:
    bool sameShape(const std::vector<StatusMenuItem>& items) const;
    void rebuild();
    void update();
    static void activated(_GtkWidget* widget, void* data);
    static void shown(_GtkWidget* widget, void* data);

    _AppIndicator* indicator_ = nullptr;
    _GtkWidget* menu_ = nullptr;
    std::vector<_GtkWidget*> widgets_;
    StatusItemDelegate* delegate_ = nullptr;
    std::string icon_;
    std::string alternateIcon_;
    std::string toolTip_;
    std::vector<StatusMenuItem> items_;
    unsigned long showHandler_ = 0;
};

}  // namespace platform::ui::gtk
