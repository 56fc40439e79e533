/*
 * Drives a panel indicator and the GTK menu behind it, with items_ as the model and widgets_ as
 * its menu entries, matched index for index. setMenu() stores the new model, then either relabels
 * the existing widgets through update() or recreates them through rebuild(), which itself ends in
 * update(). GTK calls back into the static activated() and shown(), which reach the object through
 * a raw data pointer, so handlers are disconnected before the widgets are destroyed.
 */
#include "platform/gtk/GtkStatusItem.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include "platform/base/MainThreadChecker.h"

namespace platform::ui::gtk {

GtkStatusItem::GtkStatusItem(const std::string& id) {
    indicator_ = app_indicator_new(id.c_str(), "image-missing", APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    menu_ = gtk_menu_new();
    // Sinking the floating reference makes this object a holder of the menu; the destructor gives
    // that reference back.
    g_object_ref_sink(menu_);
    showHandler_ = g_signal_connect(menu_, "show", G_CALLBACK(&GtkStatusItem::shown), this);
    app_indicator_set_menu(indicator_, GTK_MENU(menu_));
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
}

GtkStatusItem::~GtkStatusItem() {
    for (GtkWidget* widget : widgets_) g_signal_handlers_disconnect_by_data(widget, this);
    g_signal_handler_disconnect(menu_, showHandler_);
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_PASSIVE);
    g_object_unref(indicator_);
    gtk_widget_destroy(menu_);
    g_object_unref(menu_);
}

void GtkStatusItem::setIconThemePath(const std::string& folder) {
    VELMORA_ASSERT_MAIN_THREAD("GtkStatusItem");
    app_indicator_set_icon_theme_path(indicator_, folder.c_str());
}

void GtkStatusItem::setIcon(const std::string& name, const std::string& alternateName) {
    VELMORA_ASSERT_MAIN_THREAD("GtkStatusItem");
    alternateIcon_ = alternateName;
    // The alternate name is stored before this return, so it is recorded even when the main icon
    // stays the same.
    if (name == icon_) return;
    icon_ = name;
    app_indicator_set_icon_full(indicator_, name.c_str(), toolTip_.c_str());
}

void GtkStatusItem::setToolTip(const std::string& text) {
    VELMORA_ASSERT_MAIN_THREAD("GtkStatusItem");
    toolTip_ = text;
    app_indicator_set_title(indicator_, text.c_str());
}

bool GtkStatusItem::sameShape(const std::vector<StatusMenuItem>& items) const {
    // Titles and enabled states do not count: [A, separator, B] and [C, separator, D] have the
    // same shape, and update() can carry one into the other.
    if (items.size() != items_.size()) return false;
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i].separator != items_[i].separator) return false;
    return true;
}

void GtkStatusItem::setMenu(std::vector<StatusMenuItem> items) {
    VELMORA_ASSERT_MAIN_THREAD("GtkStatusItem");
    // Worked out before the move, while items_ still describes the widgets now in the menu.
    const bool keep = sameShape(items) && widgets_.size() == items.size();
    items_ = std::move(items);
    if (keep)
        update();
    else
        rebuild();
}

void GtkStatusItem::rebuild() {
    for (GtkWidget* widget : widgets_) {
        g_signal_handlers_disconnect_by_data(widget, this);
        gtk_widget_destroy(widget);
    }
    widgets_.clear();
    for (const auto& item : items_) {
        GtkWidget* widget = item.separator ? gtk_separator_menu_item_new() : gtk_menu_item_new_with_label("");
        if (!item.separator) g_signal_connect(widget, "activate", G_CALLBACK(&GtkStatusItem::activated), this);
        gtk_menu_shell_append(GTK_MENU_SHELL(menu_), widget);
        gtk_widget_show(widget);
        widgets_.push_back(widget);
    }
    update();
}

void GtkStatusItem::update() {
    for (size_t i = 0; i < items_.size(); ++i) {
        if (items_[i].separator) continue;
        GtkMenuItem* item = GTK_MENU_ITEM(widgets_[i]);
        // Labels that already match are left alone, so an unchanged item causes no label change in
        // an open menu.
        if (items_[i].title != gtk_menu_item_get_label(item)) gtk_menu_item_set_label(item, items_[i].title.c_str());
        gtk_widget_set_sensitive(widgets_[i], items_[i].enabled);
    }
}

void GtkStatusItem::activated(GtkWidget* widget, void* data) {
    auto* self = static_cast<GtkStatusItem*>(data);
    // The action may drop the item's last owner; this keeps the object alive until the handler
    // returns.
    auto keep = self->weak_from_this().lock();
    for (size_t i = 0; i < self->widgets_.size(); ++i) {
        if (self->widgets_[i] != widget) continue;
        auto action = self->items_[i].action;  // the action may replace the menu
        if (action && self->items_[i].enabled) action();
        return;
    }
}

void GtkStatusItem::shown(GtkWidget*, void* data) {
    auto* self = static_cast<GtkStatusItem*>(data);
    auto keep = self->weak_from_this().lock();
    if (self->delegate_) self->delegate_->statusItemMenuWillOpen(*self);
}

}  // namespace platform::ui::gtk
