/*
 * Shows one of several named views at a time, each as a named child of a GtkStack. The stack
 * places and animates the widgets, while pages_ keeps the views alive and in the order they were
 * added. Adding and removing change both together, so showPage can look a name up in pages_ before
 * it asks the stack to switch.
 */
#include "platform/gtk/GtkPageSwitcher.h"

#include <gtk/gtk.h>

#include <algorithm>

#include "platform/base/MainThreadChecker.h"
#include "platform/gtk/GtkStyle.h"

namespace platform::ui::gtk {

namespace {
GtkStackTransitionType stackTransition(PageTransition transition) {
    switch (transition) {
        case PageTransition::None: return GTK_STACK_TRANSITION_TYPE_NONE;
        case PageTransition::Crossfade: return GTK_STACK_TRANSITION_TYPE_CROSSFADE;
        case PageTransition::SlideLeft: return GTK_STACK_TRANSITION_TYPE_SLIDE_LEFT;
        case PageTransition::SlideRight: return GTK_STACK_TRANSITION_TYPE_SLIDE_RIGHT;
        case PageTransition::SlideUp: return GTK_STACK_TRANSITION_TYPE_SLIDE_UP;
        case PageTransition::SlideDown: return GTK_STACK_TRANSITION_TYPE_SLIDE_DOWN;
    }
    // Reached only by a value that is none of the enumerators: the switch then happens without
    // animation.
    return GTK_STACK_TRANSITION_TYPE_NONE;
}
}  // namespace

GtkPageSwitcher::GtkPageSwitcher() {
    stack_ = gtk_stack_new();
    g_object_ref_sink(stack_);
    gtk_stack_set_transition_duration(GTK_STACK(stack_), static_cast<guint>(duration_.count()));
    showOnlyOnRequest(stack_);
}

GtkPageSwitcher::~GtkPageSwitcher() {
    // The views are shared and may outlive the switcher, so their widgets leave the stack before
    // it is released.
    for (const auto& entry : pages_) removeFromContainer(stack_, entry.second.get());
    detachAndRelease(stack_);
}

void GtkPageSwitcher::addPage(const std::string& name, std::shared_ptr<View> page) {
    VELMORA_ASSERT_MAIN_THREAD("GtkPageSwitcher");
    // A name stands for one page: adding it again replaces the old page and moves the name to the
    // end. The old page goes even when the new view has no widget.
    removePage(name);
    GtkWidget* child = widgetOf(page.get());
    if (!child) return;
    takeFromParent(child);
    gtk_stack_add_named(GTK_STACK(stack_), child, name.c_str());
    pages_.emplace_back(name, std::move(page));
}

void GtkPageSwitcher::removePage(const std::string& name) {
    VELMORA_ASSERT_MAIN_THREAD("GtkPageSwitcher");
    if (auto existing = page(name)) removeFromContainer(stack_, existing.get());
    // Comes after the widget has left the stack, as this drops the switcher's own hold on the
    // view.
    std::erase_if(pages_, [&](const auto& entry) { return entry.first == name; });
}

bool GtkPageSwitcher::showPage(const std::string& name, PageTransition transition) {
    VELMORA_ASSERT_MAIN_THREAD("GtkPageSwitcher");
    if (!page(name)) return false;
    gtk_stack_set_transition_type(GTK_STACK(stack_), stackTransition(transition));
    gtk_stack_set_visible_child_full(GTK_STACK(stack_), name.c_str(), stackTransition(transition));
    return true;
}

std::string GtkPageSwitcher::visiblePage() const {
    VELMORA_ASSERT_MAIN_THREAD("GtkPageSwitcher");
    const char* name = gtk_stack_get_visible_child_name(GTK_STACK(stack_));
    return name ? name : "";
}

std::vector<std::string> GtkPageSwitcher::pageNames() const {
    VELMORA_ASSERT_MAIN_THREAD("GtkPageSwitcher");
    std::vector<std::string> names;
    for (const auto& entry : pages_) names.push_back(entry.first);
    return names;
}

void GtkPageSwitcher::setTransitionDuration(std::chrono::milliseconds duration) {
    VELMORA_ASSERT_MAIN_THREAD("GtkPageSwitcher");
    // Clamped before the cast to an unsigned type, where a negative would wrap to a huge value: -5
    // ms becomes 0, and 12000 ms becomes 10000.
    duration_ = std::clamp(duration, std::chrono::milliseconds(0), std::chrono::milliseconds(10000));
    gtk_stack_set_transition_duration(GTK_STACK(stack_), static_cast<guint>(duration_.count()));
}

void GtkPageSwitcher::setHidden(bool hidden) {
    VELMORA_ASSERT_MAIN_THREAD("GtkPageSwitcher");
    gtk_widget_set_visible(stack_, !hidden);
}

bool GtkPageSwitcher::isHidden() const {
    VELMORA_ASSERT_MAIN_THREAD("GtkPageSwitcher");
    return !gtk_widget_get_visible(stack_);
}

std::shared_ptr<View> GtkPageSwitcher::page(const std::string& name) const {
    for (const auto& entry : pages_)
        if (entry.first == name) return entry.second;
    return nullptr;
}

}  // namespace platform::ui::gtk
