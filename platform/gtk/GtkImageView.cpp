/*
 * Turns encoded bytes or raw RGBA pixels into a pixbuf and paints it scaled, with optional rounded
 * corners. Both setters and clear() end in show(), which alone replaces pixbuf_, so input that is
 * refused also removes the picture shown before. onDraw fits the pixbuf to the widget's current
 * size each time, which is why the other setters need only store a value and queue a redraw.
 */
#include "platform/gtk/GtkImageView.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/base/MainThreadChecker.h"
#include "platform/gtk/GtkStyle.h"

namespace platform::ui::gtk {

namespace {
// Refuses, before decoding, a picture larger than the limit.
void onSizePrepared(GdkPixbufLoader* loader, int width, int height, void*) {
    // The sign is tested before the casts, which would turn a negative size into a huge one. The
    // product is taken in size_t because 65536 by 65536 already overflows an int.
    if (width <= 0 || height <= 0 || static_cast<size_t>(width) * static_cast<size_t>(height) > ImageView::kMaxPixels)
        gdk_pixbuf_loader_set_size(loader, 0, 0);
}

// Returns a pixbuf whose reference the caller owns, or null when the bytes are empty, too many or
// not a whole picture.
GdkPixbuf* decode(const std::vector<uint8_t>& encoded) {
    if (encoded.empty() || encoded.size() > ImageView::kMaxEncodedBytes) return nullptr;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    g_signal_connect(loader, "size-prepared", G_CALLBACK(&onSizePrepared), nullptr);
    const bool written = gdk_pixbuf_loader_write(loader, encoded.data(), encoded.size(), nullptr);
    // Closed even after a failed write, since a loader must be closed before its last reference
    // goes. Data that ends too early can also surface as an error here.
    const bool closed = gdk_pixbuf_loader_close(loader, nullptr);
    GdkPixbuf* pixbuf = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    if (pixbuf && (gdk_pixbuf_get_width(pixbuf) <= 0 || gdk_pixbuf_get_height(pixbuf) <= 0)) pixbuf = nullptr;
    // The loader owns the pixbuf it returns; this reference keeps it alive once the loader is
    // released.
    if (pixbuf) g_object_ref(pixbuf);
    g_object_unref(loader);
    return pixbuf;
}

void roundedRectangle(cairo_t* cr, double x, double y, double w, double h, double r) {
    // At half the shorter side the arcs meet: a 100 by 40 rectangle asked for a radius of 30 gets
    // 20, and its ends become half circles.
    r = std::clamp(r, 0.0, std::min(w, h) / 2);
    // Without a new sub-path, cairo would draw a line from any current point to the first arc.
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}
}  // namespace

GtkImageView::GtkImageView() {
    area_ = gtk_drawing_area_new();
    g_object_ref_sink(area_);
    gtk_widget_set_name(area_, kWidgetName);
    g_signal_connect(area_, "draw", G_CALLBACK(&GtkImageView::onDraw), this);
    showOnlyOnRequest(area_);
}

GtkImageView::~GtkImageView() {
    g_signal_handlers_disconnect_by_data(area_, this);
    // Runs while area_ is still held, because show() queues a redraw on it.
    clear();
    detachAndRelease(area_);
}

// Takes over the caller's reference to the pixbuf; null leaves the view empty.
void GtkImageView::show(GdkPixbuf* pixbuf) {
    if (pixbuf_) g_object_unref(pixbuf_);
    pixbuf_ = pixbuf;
    gtk_widget_queue_draw(area_);
}

bool GtkImageView::setImageData(const std::vector<uint8_t>& encoded) {
    VELMORA_ASSERT_MAIN_THREAD("GtkImageView");
    show(decode(encoded));
    return pixbuf_ != nullptr;
}

bool GtkImageView::setPicture(const Picture& picture) {
    VELMORA_ASSERT_MAIN_THREAD("GtkImageView");
    if (!picture.valid() || static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height) > kMaxPixels) {
        show(nullptr);
        return false;
    }
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, picture.width, picture.height);
    if (!pixbuf) {
        show(nullptr);
        return false;
    }
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
    // Copied row by row because a pixbuf may pad its rows, while the source rows follow each other
    // at width * 4 bytes. A picture 3 pixels wide has 12 bytes a row, whatever the stride is.
    for (int row = 0; row < picture.height; ++row)
        std::memcpy(pixels + static_cast<size_t>(row) * stride,
                    picture.rgba.data() + static_cast<size_t>(row) * picture.width * 4,
                    static_cast<size_t>(picture.width) * 4);
    show(pixbuf);
    return true;
}

void GtkImageView::clear() {
    VELMORA_ASSERT_MAIN_THREAD("GtkImageView");
    show(nullptr);
}

Size GtkImageView::imageSize() const {
    VELMORA_ASSERT_MAIN_THREAD("GtkImageView");
    if (!pixbuf_) return {};
    return {static_cast<double>(gdk_pixbuf_get_width(pixbuf_)), static_cast<double>(gdk_pixbuf_get_height(pixbuf_))};
}

void GtkImageView::setScalesUp(bool scalesUp) {
    VELMORA_ASSERT_MAIN_THREAD("GtkImageView");
    scalesUp_ = scalesUp;
    gtk_widget_queue_draw(area_);
}

void GtkImageView::setCornerRadius(double radius) {
    VELMORA_ASSERT_MAIN_THREAD("GtkImageView");
    // Only the lower bound is applied here; the upper one depends on the drawn size, so
    // roundedRectangle applies it at each draw.
    radius_ = std::isfinite(radius) ? std::max(0.0, radius) : 0;
    gtk_widget_queue_draw(area_);
}

void GtkImageView::setHidden(bool hidden) {
    VELMORA_ASSERT_MAIN_THREAD("GtkImageView");
    gtk_widget_set_visible(area_, !hidden);
}

bool GtkImageView::isHidden() const {
    VELMORA_ASSERT_MAIN_THREAD("GtkImageView");
    return !gtk_widget_get_visible(area_);
}

int GtkImageView::onDraw(GtkWidget* widget, cairo_t* cr, void* self) {
    auto* view = static_cast<GtkImageView*>(self);
    if (!view->pixbuf_) return FALSE;
    const int width = gdk_pixbuf_get_width(view->pixbuf_), height = gdk_pixbuf_get_height(view->pixbuf_);
    const Rect to = fittedRect(width, height,
                               {static_cast<double>(gtk_widget_get_allocated_width(widget)),
                                static_cast<double>(gtk_widget_get_allocated_height(widget))},
                               view->scalesUp_);
    // An empty target would also give a scale of zero, which cairo cannot invert.
    if (to.width <= 0 || to.height <= 0) return FALSE;
    cairo_save(cr);
    roundedRectangle(cr, to.x, to.y, to.width, to.height, view->radius_);
    cairo_clip(cr);
    // The clip is set in widget coordinates, before the transform, so the corner radius is not
    // scaled with the picture. Moving before scaling keeps the offset unscaled as well: a 400 by
    // 200 pixbuf shown at 100 by 50 is scaled by 0.25 from the target's own corner.
    cairo_translate(cr, to.x, to.y);
    cairo_scale(cr, static_cast<double>(to.width) / width, static_cast<double>(to.height) / height);
    gdk_cairo_set_source_pixbuf(cr, view->pixbuf_, 0, 0);
    // The filter belongs to the source pattern, so it has to follow the call that sets the source.
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint(cr);
    cairo_restore(cr);
    return FALSE;
}

}  // namespace platform::ui::gtk
