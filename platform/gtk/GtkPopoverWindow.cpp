#include "platform/gtk/GtkPopoverWindow.h"

#include <gtk/gtk.h>

#include <algorithm>

#include "platform/base/EventLoop.h"
#include "platform/gtk/GtkStyle.h"

namespace platform::ui::gtk {

GtkPopoverWindow::GtkPopoverWindow() {
    window_ = gtk_window_new(GTK_WINDOW_POPUP);
    g_object_ref_sink(window_);
    gtk_widget_set_app_paintable(window_, TRUE);
    gtk_window_set_accept_focus(GTK_WINDOW(window_), FALSE);
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window_), TRUE);
    fixed_ = gtk_fixed_new();
    gtk_container_add(GTK_CONTAINER(window_), fixed_);
    gtk_widget_show(fixed_);
    g_signal_connect(window_, "draw", G_CALLBACK(&GtkPopoverWindow::onDraw), this);
}

GtkPopoverWindow::~GtkPopoverWindow() {
    setWatchesMouseDowns(false);
    watchParent(nullptr);
    g_signal_handlers_disconnect_by_data(window_, this);
    removeFromContainer(fixed_, content_.get());
    gtk_widget_destroy(window_);
    g_object_unref(window_);
}

void GtkPopoverWindow::setContentView(std::shared_ptr<View> view, const Rect& frame) {
    if (view != content_) {
        removeFromContainer(fixed_, content_.get());
        content_ = std::move(view);
        if (GtkWidget* child = widgetOf(content_.get())) {
            takeFromParent(child);
            gtk_fixed_put(GTK_FIXED(fixed_), child, frame.x, frame.y);
        }
    }
    if (GtkWidget* child = widgetOf(content_.get())) {
        gtk_fixed_move(GTK_FIXED(fixed_), child, frame.x, frame.y);
        gtk_widget_set_size_request(child, std::max(0, frame.width), std::max(0, frame.height));
    }
}

void GtkPopoverWindow::setFrame(const Rect& frame) {
    frame_ = {frame.x, frame.y, std::max(1, frame.width), std::max(1, frame.height)};
    gtk_widget_set_size_request(window_, frame_.width, frame_.height);
    gtk_window_resize(GTK_WINDOW(window_), frame_.width, frame_.height);
    gtk_window_move(GTK_WINDOW(window_), frame_.x, frame_.y);
    reshape();
}

void GtkPopoverWindow::setIgnoresMouseEvents(bool ignores) {
    ignoresMouse_ = ignores;
    reshape();
}

void GtkPopoverWindow::setWatchesMouseDowns(bool watches) {
    const guint signal = g_signal_lookup("button-press-event", GTK_TYPE_WIDGET);
    if (watches && !hook_)
        hook_ = g_signal_add_emission_hook(signal, 0, reinterpret_cast<GSignalEmissionHook>(&GtkPopoverWindow::onMouseDown),
                                           this, nullptr);
    else if (!watches && hook_) {
        g_signal_remove_emission_hook(signal, hook_);
        hook_ = 0;
    }
}

void GtkPopoverWindow::watchParent(GtkWidget* parent) {
    if (parent_ == parent) return;
    if (parent_) {
        g_signal_handlers_disconnect_by_data(parent_, this);
        g_object_unref(parent_);
    }
    parent_ = parent;
    if (!parent_) return;
    g_object_ref(parent_);
    g_signal_connect(parent_, "notify::is-active", G_CALLBACK(&GtkPopoverWindow::onParentActive), this);
}

void GtkPopoverWindow::showOver(const View& view) {
    GtkWidget* anchor = widgetOf(&view);
    GtkWidget* top = anchor ? gtk_widget_get_toplevel(anchor) : nullptr;
    if (!top || !GTK_IS_WINDOW(top)) return;
    watchParent(top);
    gtk_window_set_transient_for(GTK_WINDOW(window_), GTK_WINDOW(top));
    gtk_window_move(GTK_WINDOW(window_), frame_.x, frame_.y);
    // Shaped before it is mapped, so that a window that lets mouse events
    // through never takes the pointer from the window beneath, not even as it
    // appears. Realizing a widget that draws on the window's own surface
    // clears the window's input shape: every widget is realized first.
    realizeTree(window_);
    reshape();
    gtk_widget_show(window_);
    if (GdkWindow* native = gtk_widget_get_window(window_)) gdk_window_raise(native);
}

void GtkPopoverWindow::realizeTree(GtkWidget* widget) {
    gtk_widget_realize(widget);
    if (GTK_IS_CONTAINER(widget))
        gtk_container_forall(GTK_CONTAINER(widget), [](GtkWidget* child, void*) { realizeTree(child); }, nullptr);
}

void GtkPopoverWindow::hide() {
    gtk_widget_hide(window_);
    watchParent(nullptr);
}

bool GtkPopoverWindow::isVisible() const { return gtk_widget_get_visible(window_); }

void GtkPopoverWindow::setNeedsDisplay() {
    reshape();
    gtk_widget_queue_draw(window_);
}

// The shape is what the owner draws opaque; input follows it unless mouse events go through.
void GtkPopoverWindow::reshape() {
    if (!gtk_widget_get_realized(window_)) return;
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, frame_.width, frame_.height);
    cairo_t* cr = cairo_create(image);
    if (delegate_) delegate_->popoverWindowDraw(*this, cr, {static_cast<double>(frame_.width), static_cast<double>(frame_.height)});
    cairo_destroy(cr);
    cairo_region_t* shape = gdk_cairo_region_create_from_surface(image);
    cairo_surface_destroy(image);
    gtk_widget_shape_combine_region(window_, shape);
    cairo_region_t* none = cairo_region_create();
    gtk_widget_input_shape_combine_region(window_, ignoresMouse_ ? none : shape);
    cairo_region_destroy(none);
    cairo_region_destroy(shape);
}

int GtkPopoverWindow::onDraw(GtkWidget*, cairo_t* cr, void* self) {
    auto* popover = static_cast<GtkPopoverWindow*>(self);
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, 0, 0, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
    if (popover->delegate_) {
        cairo_save(cr);
        popover->delegate_->popoverWindowDraw(*popover, cr, {static_cast<double>(popover->frame_.width),
                                                             static_cast<double>(popover->frame_.height)});
        cairo_restore(cr);
    }
    return FALSE;  // the content view draws over it
}

void GtkPopoverWindow::onParentActive(GtkWidget* parent, void*, void* self) {
    auto* popover = static_cast<GtkPopoverWindow*>(self);
    if (gtk_window_is_active(GTK_WINDOW(parent))) return;
    EventLoop::main().post([weak = popover->weak_from_this()] {
        auto popover = weak.lock();
        if (popover && popover->delegate_) popover->delegate_->popoverWindowParentDeactivated(*popover);
    });
}

int GtkPopoverWindow::onMouseDown(GSignalInvocationHint*, unsigned count, const GValue* values, void* self) {
    auto* popover = static_cast<GtkPopoverWindow*>(self);
    if (count < 2) return TRUE;
    auto* widget = GTK_WIDGET(g_value_get_object(&values[0]));
    const auto* event = static_cast<const GdkEventButton*>(g_value_get_boxed(&values[1]));
    // Each press is emitted on every widget it bubbles through: it counts on the first, its own widget's.
    if (!event || event->type != GDK_BUTTON_PRESS || (event->button != 1 && event->button != 3) ||
        gtk_get_event_widget(reinterpret_cast<GdkEvent*>(const_cast<GdkEventButton*>(event))) != widget)
        return TRUE;
    if (gtk_widget_get_toplevel(widget) == popover->window_) return TRUE;
    // A press that goes through this window to the one beneath is still on it.
    const Rect& f = popover->frame_;
    if (gtk_widget_get_visible(popover->window_) && event->x_root >= f.x && event->x_root < f.x + f.width &&
        event->y_root >= f.y && event->y_root < f.y + f.height)
        return TRUE;
    EventLoop::main().post([weak = popover->weak_from_this()] {
        auto popover = weak.lock();
        if (popover && popover->delegate_) popover->delegate_->popoverWindowMouseDownOutside(*popover);
    });
    return TRUE;  // keep the hook
}

}  // namespace platform::ui::gtk
