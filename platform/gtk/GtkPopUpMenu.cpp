/*
 * Keeps a GtkMenu whose entries mirror a list of items, and posts an item's action to the main
 * loop when it is chosen. setItems rebuilds the widgets and numbers each with its place in items_,
 * which onActivate reads back to find the action. Both ways of popping up set open_; the menu's
 * deactivate signal clears it and tells the delegate.
 */
#include "platform/gtk/GtkPopUpMenu.h"

#include <gtk/gtk.h>

#include <cmath>

#include "platform/base/EventLoop.h"
#include "platform/base/MainThreadChecker.h"

namespace platform::ui::gtk {

GtkPopUpMenu::GtkPopUpMenu() {
    menu_ = gtk_menu_new();
    g_object_ref_sink(menu_);
    g_signal_connect(menu_, "deactivate", G_CALLBACK(&GtkPopUpMenu::onDeactivate), this);
}

GtkPopUpMenu::~GtkPopUpMenu() {
    // Disconnected first, so that closing the menu here cannot call back into an object being
    // destroyed; the delegate hears nothing of this close.
    g_signal_handlers_disconnect_by_data(menu_, this);
    for (GtkWidget* item : itemWidgets_) g_signal_handlers_disconnect_by_data(item, this);
    gtk_menu_popdown(GTK_MENU(menu_));
    gtk_widget_destroy(menu_);
    g_object_unref(menu_);
}

void GtkPopUpMenu::setItems(std::vector<StatusMenuItem> items) {
    VELMORA_ASSERT_MAIN_THREAD("GtkPopUpMenu");
    for (GtkWidget* item : itemWidgets_) {
        g_signal_handlers_disconnect_by_data(item, this);
        gtk_widget_destroy(item);
    }
    itemWidgets_.clear();
    items_ = std::move(items);
    for (size_t i = 0; i < items_.size(); ++i) {
        GtkWidget* item =
            items_[i].separator ? gtk_separator_menu_item_new() : gtk_menu_item_new_with_label(items_[i].title.c_str());
        gtk_widget_set_sensitive(item, items_[i].enabled && !items_[i].separator);
        // The number itself is stored as the pointer, so nothing needs freeing. For item 0 that is
        // null, which reads back as 0 again.
        g_object_set_data(G_OBJECT(item), "velmora-menu-index", GSIZE_TO_POINTER(i));
        if (!items_[i].separator) g_signal_connect(item, "activate", G_CALLBACK(&GtkPopUpMenu::onActivate), this);
        gtk_menu_shell_append(GTK_MENU_SHELL(menu_), item);
        gtk_widget_show(item);
        itemWidgets_.push_back(item);
    }
}

void GtkPopUpMenu::popUpAtPoint(View& view, Point point) {
    VELMORA_ASSERT_MAIN_THREAD("GtkPopUpMenu");
    GtkWidget* anchor = widgetOf(&view);
    GdkWindow* window = anchor ? gtk_widget_get_window(anchor) : nullptr;
    if (!window) return;
    GtkAllocation allocation;
    gtk_widget_get_allocation(anchor, &allocation);
    // A widget without its own window is placed in its parent's: its allocation is the offset.
    const bool ownWindow = gtk_widget_get_has_window(anchor);
    // The rectangle is in the window's coordinates. For a widget without its own window, allocated
    // at (30, 50), the point (10.6, 4.2) gives 11 + 30 = 41 and 4 + 50 = 54; with its own window
    // it gives (11, 4).
    const GdkRectangle rect{static_cast<int>(std::lround(point.x)) + (ownWindow ? 0 : allocation.x),
                            static_cast<int>(std::lround(point.y)) + (ownWindow ? 0 : allocation.y), 1, 1};
    open_ = true;
    gtk_menu_popup_at_rect(GTK_MENU(menu_), window, &rect, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, nullptr);
}

void GtkPopUpMenu::popUpUnderView(View& view) {
    VELMORA_ASSERT_MAIN_THREAD("GtkPopUpMenu");
    GtkWidget* anchor = widgetOf(&view);
    if (!anchor || !gtk_widget_get_window(anchor)) return;
    open_ = true;
    gtk_menu_popup_at_widget(GTK_MENU(menu_), anchor, GDK_GRAVITY_SOUTH_WEST, GDK_GRAVITY_NORTH_WEST, nullptr);
}

void GtkPopUpMenu::dismiss() {
    VELMORA_ASSERT_MAIN_THREAD("GtkPopUpMenu");
    gtk_menu_shell_deactivate(GTK_MENU_SHELL(menu_));
}

bool GtkPopUpMenu::isOpen() const {
    VELMORA_ASSERT_MAIN_THREAD("GtkPopUpMenu");
    return open_;
}

void GtkPopUpMenu::onDeactivate(GtkWidget*, void* self) {
    auto* menu = static_cast<GtkPopUpMenu*>(self);
    if (!menu->open_) return;
    // Cleared before the delegate is called, so that isOpen() is already false there and a pop-up
    // made from the callback stays marked open.
    menu->open_ = false;
    const auto keep = menu->weak_from_this().lock();  // the delegate may drop the menu
    if (menu->delegate_) menu->delegate_->popUpMenuDidClose(*menu);
}

void GtkPopUpMenu::onActivate(GtkWidget* item, void* self) {
    auto* menu = static_cast<GtkPopUpMenu*>(self);
    const size_t index = GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(item), "velmora-menu-index"));
    if (index >= menu->items_.size() || !menu->items_[index].action) return;
    // After the menu has closed (GTK deactivates it right after this signal).
    EventLoop::main().post(menu->items_[index].action);
}

}  // namespace platform::ui::gtk
