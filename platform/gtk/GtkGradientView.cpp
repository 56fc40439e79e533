/*
 * Paints a gradient between two optional colours across the whole of a drawing area. The setters
 * only store their values and queue a redraw; onDraw works the gradient out again from the stored
 * values and the current size, so a resize needs no bookkeeping here.
 */
#include "platform/gtk/GtkGradientView.h"

#include <gtk/gtk.h>

#include <cmath>

#include "platform/base/MainThreadChecker.h"
#include "platform/gtk/GtkStyle.h"

namespace platform::ui::gtk {

GtkGradientView::GtkGradientView() {
    area_ = gtk_drawing_area_new();
    g_object_ref_sink(area_);
    g_signal_connect(area_, "draw", G_CALLBACK(&GtkGradientView::onDraw), this);
    showOnlyOnRequest(area_);
}

GtkGradientView::~GtkGradientView() {
    // The draw handler holds a bare pointer to this view, so it goes before the widget is
    // released.
    g_signal_handlers_disconnect_by_data(area_, this);
    detachAndRelease(area_);
}

void GtkGradientView::setColors(std::optional<Color> start, std::optional<Color> end) {
    VELMORA_ASSERT_MAIN_THREAD("GtkGradientView");
    start_ = start;
    end_ = end;
    gtk_widget_queue_draw(area_);
}

void GtkGradientView::setAngle(double degrees) {
    VELMORA_ASSERT_MAIN_THREAD("GtkGradientView");
    // A NaN or infinite angle would spread through the sine and cosine into the pattern's end
    // points.
    angle_ = std::isfinite(degrees) ? degrees : 0;
    gtk_widget_queue_draw(area_);
}

void GtkGradientView::setHidden(bool hidden) {
    VELMORA_ASSERT_MAIN_THREAD("GtkGradientView");
    gtk_widget_set_visible(area_, !hidden);
}

bool GtkGradientView::isHidden() const {
    VELMORA_ASSERT_MAIN_THREAD("GtkGradientView");
    return !gtk_widget_get_visible(area_);
}

int GtkGradientView::onDraw(GtkWidget* widget, cairo_t* cr, void* self) {
    const auto* view = static_cast<GtkGradientView*>(self);
    if (!view->start_ || !view->end_) return FALSE;
    const double w = gtk_widget_get_allocated_width(widget), h = gtk_widget_get_allocated_height(widget);
    // The gradient's line runs through the centre at the angle, counted
    // counter-clockwise with y upwards, and just reaches the far corners.
    const double radians = view->drawnAngle() * M_PI / 180.0;
    const double dx = std::cos(radians), dy = -std::sin(radians);
    // In a 200 by 100 area, a drawn angle of 0 gives half = 100 and a line from (0, 50) to (200,
    // 50); 90 gives half = 50 and a line from (100, 100) up to (100, 0).
    const double half = (std::fabs(w * dx) + std::fabs(h * dy)) / 2;
    cairo_pattern_t* pattern =
        cairo_pattern_create_linear(w / 2 - dx * half, h / 2 - dy * half, w / 2 + dx * half, h / 2 + dy * half);
    const Color& s = *view->start_;
    const Color& e = *view->end_;
    cairo_pattern_add_color_stop_rgba(pattern, 0, s.red, s.green, s.blue, s.alpha);
    cairo_pattern_add_color_stop_rgba(pattern, 1, e.red, e.green, e.blue, e.alpha);
    cairo_set_source(cr, pattern);
    cairo_paint(cr);
    // The context keeps its own reference to its source, so this drops only ours.
    cairo_pattern_destroy(pattern);
    return FALSE;
}

}  // namespace platform::ui::gtk
