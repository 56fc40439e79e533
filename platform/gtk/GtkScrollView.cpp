/*
 * Scrolls a document view by placing its widget in a viewport inside a scrolled window. The
 * position lives in two adjustments: scrollOffset() reads them, scrollTo() writes them, and a
 * change made by the user or by scrollTo() comes back through onScrolled() to the delegate. Sizes
 * and offsets are design lengths at the interface, scaled on the way into GTK and converted back
 * on the way out.
 */
#include "platform/gtk/GtkScrollView.h"

#include <gtk/gtk.h>

#include <cmath>

#include "platform/base/MainThreadChecker.h"
#include "platform/gtk/GtkStyle.h"

namespace platform::ui::gtk {

GtkScrollView::GtkScrollView() {
    scrolled_ = gtk_scrolled_window_new(nullptr, nullptr);
    g_object_ref_sink(scrolled_);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled_), GTK_POLICY_AUTOMATIC, GTK_POLICY_AUTOMATIC);
    viewport_ = gtk_viewport_new(nullptr, nullptr);
    gtk_viewport_set_shadow_type(GTK_VIEWPORT(viewport_), GTK_SHADOW_NONE);
    gtk_container_add(GTK_CONTAINER(scrolled_), viewport_);
    g_object_ref(viewport_);  // held too: closing a window destroys what it holds
    // Held too: a closed window destroys the scrolled window, which then has no adjustments to answer.
    adjustments_ = {GTK_ADJUSTMENT(g_object_ref(gtk_scrolled_window_get_hadjustment(GTK_SCROLLED_WINDOW(scrolled_)))),
                    GTK_ADJUSTMENT(g_object_ref(gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scrolled_))))};
    for (GtkAdjustment* adjustment : adjustments_)
        g_signal_connect(adjustment, "value-changed", G_CALLBACK(&GtkScrollView::onScrolled), this);
    showOnlyOnRequest(scrolled_);
}

GtkScrollView::~GtkScrollView() {
    for (GtkAdjustment* adjustment : adjustments_) {
        // The handlers carry a raw pointer to this object, and an adjustment may outlive it
        // through other references.
        g_signal_handlers_disconnect_by_data(adjustment, this);
        g_object_unref(adjustment);
    }
    // The document view is shared and may live on, so its widget is taken out before the
    // containers are released.
    removeFromContainer(viewport_, document_.get());
    detachAndRelease(scrolled_);
    g_object_unref(viewport_);
}

void GtkScrollView::setDocumentView(std::shared_ptr<View> view, Size size) {
    VELMORA_ASSERT_MAIN_THREAD("GtkScrollView");
    // Has to run while document_ still names the old view, whose widget is the one to remove.
    removeFromContainer(viewport_, document_.get());
    document_ = std::move(view);
    if (GtkWidget* child = widgetOf(document_.get())) {
        // A GTK widget has one parent at most, so it must leave its old one before it is added
        // here.
        takeFromParent(child);
        // The default alignment would stretch a document smaller than the viewport; start
        // alignment leaves it at its requested size.
        gtk_widget_set_halign(child, GTK_ALIGN_START);
        gtk_widget_set_valign(child, GTK_ALIGN_START);
        gtk_container_add(GTK_CONTAINER(viewport_), child);
    }
    setDocumentSize(size);
}

void GtkScrollView::setDocumentSize(Size size) {
    VELMORA_ASSERT_MAIN_THREAD("GtkScrollView");
    documentSize_ = size;
    // The request sets the scrolling range: 500 pixels in a viewport 200 high let the offset run
    // from 0 to 300.
    if (GtkWidget* child = widgetOf(document_.get()))
        gtk_widget_set_size_request(child, scaledLength(size.width), scaledLength(size.height));
}

Point GtkScrollView::scrollOffset() const {
    VELMORA_ASSERT_MAIN_THREAD("GtkScrollView");
    return {designLength(gtk_adjustment_get_value(adjustments_[0])),
            designLength(gtk_adjustment_get_value(adjustments_[1]))};
}

void GtkScrollView::scrollTo(Point offset) {
    VELMORA_ASSERT_MAIN_THREAD("GtkScrollView");
    // The adjustments clamp to their range and report each change.
    gtk_adjustment_set_value(adjustments_[0], offset.x * textScale());
    // The axes change one after the other, so a diagonal move is reported twice, first with the
    // old vertical offset. At a text scale of 1.5, an offset of 40 is set as 60.
    gtk_adjustment_set_value(adjustments_[1], offset.y * textScale());
}

void GtkScrollView::setHidden(bool hidden) {
    VELMORA_ASSERT_MAIN_THREAD("GtkScrollView");
    gtk_widget_set_visible(scrolled_, !hidden);
}

bool GtkScrollView::isHidden() const {
    VELMORA_ASSERT_MAIN_THREAD("GtkScrollView");
    return !gtk_widget_get_visible(scrolled_);
}

void GtkScrollView::onScrolled(void*, void* self) {
    auto* view = static_cast<GtkScrollView*>(self);
    const auto keep = view->weak_from_this().lock();  // the delegate may drop the view
    if (view->delegate_) view->delegate_->scrollViewDidScroll(*view);
}

}  // namespace platform::ui::gtk
