/*
 * Lets a delegate draw a widget's content with cairo and follow the mouse over it. GTK's signals
 * arrive at static handlers that get the view as their data pointer, convert pixels to design
 * lengths and call the delegate. inside_ records whether the mouse has been reported as inside;
 * crossings set it and motion depends on it. The handlers return FALSE, so GTK goes on handling
 * the events as well.
 */
#include "platform/gtk/GtkDrawingView.h"

#include <gtk/gtk.h>

#include "platform/base/MainThreadChecker.h"
#include "platform/gtk/GtkStyle.h"

namespace platform::ui::gtk {

GtkDrawingView::GtkDrawingView() {
    area_ = gtk_drawing_area_new();
    g_object_ref_sink(area_);
    // A drawing area does not ask for these events by itself; without the mask the handlers below
    // would not be called.
    gtk_widget_add_events(
        area_, GDK_ENTER_NOTIFY_MASK | GDK_LEAVE_NOTIFY_MASK | GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK);
    g_signal_connect(area_, "draw", G_CALLBACK(&GtkDrawingView::onDraw), this);
    g_signal_connect(area_, "enter-notify-event", G_CALLBACK(&GtkDrawingView::onCrossing), this);
    g_signal_connect(area_, "leave-notify-event", G_CALLBACK(&GtkDrawingView::onCrossing), this);
    g_signal_connect(area_, "motion-notify-event", G_CALLBACK(&GtkDrawingView::onMotion), this);
    g_signal_connect(area_, "button-press-event", G_CALLBACK(&GtkDrawingView::onPress), this);
    showOnlyOnRequest(area_);
}

GtkDrawingView::~GtkDrawingView() {
    g_signal_handlers_disconnect_by_data(area_, this);
    detachAndRelease(area_);
}

// Only marks the area as dirty; the delegate is called later from onDraw(), and several requests
// before the next frame lead to one drawing.
void GtkDrawingView::setNeedsDisplay() {
    VELMORA_ASSERT_MAIN_THREAD("GtkDrawingView");
    gtk_widget_queue_draw(area_);
}

void GtkDrawingView::setTracksMouse(bool tracks) {
    VELMORA_ASSERT_MAIN_THREAD("GtkDrawingView");
    tracksMouse_ = tracks;
    // The leave event that follows is then not reported. Once tracking is on again, moves are held
    // back until the next enter event.
    if (!tracks) inside_ = false;
}

void GtkDrawingView::setHidden(bool hidden) {
    VELMORA_ASSERT_MAIN_THREAD("GtkDrawingView");
    gtk_widget_set_visible(area_, !hidden);
}

bool GtkDrawingView::isHidden() const {
    VELMORA_ASSERT_MAIN_THREAD("GtkDrawingView");
    return !gtk_widget_get_visible(area_);
}

int GtkDrawingView::onDraw(GtkWidget* widget, cairo_t* cr, void* self) {
    auto* view = static_cast<GtkDrawingView*>(self);
    if (!view->delegate_) return FALSE;
    // Saved and restored so that the scale and whatever the delegate sets do not leak into GTK's
    // later use of the context.
    cairo_save(cr);
    // The owner draws in the design's lengths; the screen shows them textScale() times larger.
    const double scale = textScale();
    // At a scale of 1.5, a line the delegate draws to x = 200 ends at pixel 300.
    cairo_scale(cr, scale, scale);
    view->delegate_->drawingViewDraw(
        *view, cr,
        {designLength(gtk_widget_get_allocated_width(widget)), designLength(gtk_widget_get_allocated_height(widget))});
    cairo_restore(cr);
    return FALSE;
}

int GtkDrawingView::onCrossing(GtkWidget*, GdkEvent* event, void* self) {
    auto* view = static_cast<GtkDrawingView*>(self);
    const GdkEventCrossing& crossing = event->crossing;
    // Crossings into and out of the view's own children are not the mouse leaving.
    if (!view->tracksMouse_ || crossing.detail == GDK_NOTIFY_INFERIOR) return FALSE;
    const bool entering = crossing.type == GDK_ENTER_NOTIFY;
    // Reports strictly alternate: a second enter without a leave between them is dropped, and so
    // is a leave with no enter before it.
    if (entering == view->inside_) return FALSE;
    const auto keep = view->weak_from_this().lock();  // the delegate may drop the view
    // Set before the delegate is called, and also when there is none, so that a delegate set while
    // the mouse is inside still gets its moves.
    view->inside_ = entering;
    if (!view->delegate_) return FALSE;
    if (entering)
        view->delegate_->drawingViewMouseEntered(*view, {designLength(crossing.x), designLength(crossing.y)});
    else
        view->delegate_->drawingViewMouseExited(*view);
    return FALSE;
}

int GtkDrawingView::onMotion(GtkWidget*, GdkEvent* event, void* self) {
    auto* view = static_cast<GtkDrawingView*>(self);
    if (!view->tracksMouse_ || !view->inside_ || !view->delegate_) return FALSE;
    // Keeps the view valid through the call, even if the delegate drops its owner's last
    // reference.
    const auto keep = view->weak_from_this().lock();
    view->delegate_->drawingViewMouseMoved(*view, {designLength(event->motion.x), designLength(event->motion.y)});
    return FALSE;
}

int GtkDrawingView::onPress(GtkWidget*, GdkEvent* event, void* self) {
    auto* view = static_cast<GtkDrawingView*>(self);
    // A double click also sends a second event for its second press: each press counts once.
    const GdkEventButton& press = event->button;
    // GTK sends a double click as two GDK_BUTTON_PRESS events plus one GDK_2BUTTON_PRESS; dropping
    // the last leaves two reports. inside_ is not asked for here, so a press counts even before an
    // enter was seen.
    if (!view->tracksMouse_ || !view->delegate_ || press.type != GDK_BUTTON_PRESS || press.button != 1) return FALSE;
    const auto keep = view->weak_from_this().lock();
    view->delegate_->drawingViewMouseDown(*view, {designLength(press.x), designLength(press.y)});
    return FALSE;
}

}  // namespace platform::ui::gtk
