/*
 * Draws a vertical line down the middle of a drawing area, or nothing while no colour is set;
 * setLineColor() stores the colour and queues a redraw, and onDraw() reads it when GTK paints.
 */
#include "platform/gtk/GtkSeparatorView.h"

#include <gtk/gtk.h>

#include "platform/base/MainThreadChecker.h"
#include "platform/gtk/GtkStyle.h"

namespace platform::ui::gtk {

GtkSeparatorView::GtkSeparatorView() {
    area_ = gtk_drawing_area_new();
    g_object_ref_sink(area_);
    g_signal_connect(area_, "draw", G_CALLBACK(&GtkSeparatorView::onDraw), this);
    showOnlyOnRequest(area_);
}

GtkSeparatorView::~GtkSeparatorView() {
    g_signal_handlers_disconnect_by_data(area_, this);
    detachAndRelease(area_);
}

void GtkSeparatorView::setLineColor(std::optional<Color> color) {
    VELMORA_ASSERT_MAIN_THREAD("GtkSeparatorView");
    color_ = color;
    gtk_widget_queue_draw(area_);
}

void GtkSeparatorView::setHidden(bool hidden) {
    VELMORA_ASSERT_MAIN_THREAD("GtkSeparatorView");
    gtk_widget_set_visible(area_, !hidden);
}

bool GtkSeparatorView::isHidden() const {
    VELMORA_ASSERT_MAIN_THREAD("GtkSeparatorView");
    return !gtk_widget_get_visible(area_);
}

int GtkSeparatorView::onDraw(GtkWidget* widget, cairo_t* cr, void* self) {
    const auto& color = static_cast<GtkSeparatorView*>(self)->color_;
    // Returning FALSE, here and at the end, lets GTK go on to its other draw handlers.
    if (!color) return FALSE;
    const double w = gtk_widget_get_allocated_width(widget), h = gtk_widget_get_allocated_height(widget);
    setSourceColor(cr, *color);
    cairo_set_line_width(cr, 1);
    // Halved as a double, a width of 1 puts the line's centre at 0.5, so the stroke covers exactly
    // the pixel from 0 to 1.
    cairo_move_to(cr, w / 2, 0);
    cairo_line_to(cr, w / 2, h);
    cairo_stroke(cr);
    return FALSE;
}

}  // namespace platform::ui::gtk
