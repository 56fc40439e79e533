#pragma once
// A menu as a GtkMenu of GtkMenuItems, popped up with gtk_menu_popup_at_rect
// (a point of a view) or gtk_menu_popup_at_widget (under a view). Gives the guarantees of Menu
// (see platform/ui/PopUpMenu.h).

#include <memory>
#include <vector>

#include "platform/base/MainThreadChecker.h"
#include "platform/gtk/GtkView.h"
#include "platform/ui/PopUpMenu.h"

namespace platform::ui::gtk {

class GtkPopUpMenu : public PopUpMenu, public std::enable_shared_from_this<GtkPopUpMenu> {
public:
    GtkPopUpMenu();
    ~GtkPopUpMenu() override;

    void setDelegate(PopUpMenuDelegate* delegate) override {
        VELMORA_ASSERT_MAIN_THREAD("GtkPopUpMenu");
        delegate_ = delegate;
    }
    void setItems(std::vector<StatusMenuItem> items) override;
    const std::vector<StatusMenuItem>& items() const override { return items_; }
    void popUpAtPoint(View& view, Point point) override;
    void popUpUnderView(View& view) override;
    void dismiss() override;
    bool isOpen() const override;

    // For tests that act on the real widgets.
    GtkWidget* nativeMenu() const { return menu_; }

private:
    static void onActivate(GtkWidget* item, void* self);
    static void onDeactivate(GtkWidget*, void* self);

    GtkWidget* menu_;
    PopUpMenuDelegate* delegate_ = nullptr;
    std::vector<StatusMenuItem> items_;
    std::vector<GtkWidget*> itemWidgets_;
    bool open_ = false;
};

}  // namespace platform::ui::gtk
