#include "platform/gtk/GtkPopoverWindow.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/base/EventLoop.h"
#include "platform/base/MainThreadChecker.h"
#include "platform/gtk/GtkStyle.h"

namespace platform::ui::gtk {

namespace {

// A pixel belongs to the window's shape from this opacity on (as GDK reads a shape from an image).
constexpr uint32_t kShapeAlpha = 0x80;
// What is left of a colour on the edge of a shadowed window.
constexpr uint32_t kEdgeShade = 60;  // percent

bool inShape(const uint32_t* row, int x) { return (row[x] >> 24) >= kShapeAlpha; }

// The edge of IMAGE's shape: an image of its size holding, shaded, every
// pixel of the shape that touches its outside (or the image's border).
cairo_surface_t* edgeOf(cairo_surface_t* image) {
    cairo_surface_flush(image);
    const int width = cairo_image_surface_get_width(image), height = cairo_image_surface_get_height(image);
    cairo_surface_t* edge = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    const int stride = cairo_image_surface_get_stride(image) / 4;  // both are ARGB32 of one width
    const auto* from = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(image));
    auto* to = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(edge));
    const auto in = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < width && y < height && inShape(&from[y * stride], x);
    };
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            to[y * stride + x] = 0;
            if (!in(x, y) || (in(x - 1, y) && in(x + 1, y) && in(x, y - 1) && in(x, y + 1))) continue;
            // Premultiplied: the colour as if opaque, then shaded.
            const uint32_t p = from[y * stride + x], alpha = p >> 24;
            uint32_t shaded = 0xFF000000u;
            for (int shift : {16, 8, 0}) {
                const uint32_t channel = std::min<uint32_t>(255, ((p >> shift) & 0xFF) * 255 / alpha);
                shaded |= (channel * kEdgeShade / 100) << shift;
            }
            to[y * stride + x] = shaded;
        }
    }
    cairo_surface_mark_dirty(edge);
    return edge;
}

}  // namespace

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
    g_signal_connect_after(window_, "draw", G_CALLBACK(&GtkPopoverWindow::onDrawOver), this);
    g_signal_connect(window_, "key-press-event", G_CALLBACK(&GtkPopoverWindow::onKey), this);
}

GtkPopoverWindow::~GtkPopoverWindow() {
    setWatchesMouseDowns(false);
    giveFocusBack();
    watchParent(nullptr);
    g_signal_handlers_disconnect_by_data(window_, this);
    for (cairo_surface_t* image : {picture_, edge_})
        if (image) cairo_surface_destroy(image);
    removeFromContainer(fixed_, content_.get());
    gtk_widget_destroy(window_);
    g_object_unref(window_);
}

void GtkPopoverWindow::setContentView(std::shared_ptr<View> view, const Rect& frame) {
    VELMORA_ASSERT_MAIN_THREAD("GtkPopoverWindow");
    if (view != content_) {
        removeFromContainer(fixed_, content_.get());
        content_ = std::move(view);
        if (GtkWidget* child = widgetOf(content_.get())) {
            takeFromParent(child);
            gtk_fixed_put(GTK_FIXED(fixed_), child, scaledLength(frame.x), scaledLength(frame.y));
        }
    }
    if (GtkWidget* child = widgetOf(content_.get())) {
        gtk_fixed_move(GTK_FIXED(fixed_), child, scaledLength(frame.x), scaledLength(frame.y));
        gtk_widget_set_size_request(child, std::max(0, scaledLength(frame.width)),
                                    std::max(0, scaledLength(frame.height)));
    }
}

void GtkPopoverWindow::setFrame(const Rect& frame) {
    VELMORA_ASSERT_MAIN_THREAD("GtkPopoverWindow");
    frame_ = {frame.x, frame.y, std::max(1, frame.width), std::max(1, frame.height)};
    // On the screen in pixels (textScale()).
    pixels_ = {scaledLength(frame_.x), scaledLength(frame_.y), std::max(1, scaledLength(frame_.width)),
               std::max(1, scaledLength(frame_.height))};
    gtk_widget_set_size_request(window_, pixels_.width, pixels_.height);
    gtk_window_resize(GTK_WINDOW(window_), pixels_.width, pixels_.height);
    gtk_window_move(GTK_WINDOW(window_), pixels_.x, pixels_.y);
    reshape();
}

void GtkPopoverWindow::setIgnoresMouseEvents(bool ignores) {
    VELMORA_ASSERT_MAIN_THREAD("GtkPopoverWindow");
    ignoresMouse_ = ignores;
    reshape();
}

void GtkPopoverWindow::setHasShadow(bool shadow) {
    VELMORA_ASSERT_MAIN_THREAD("GtkPopoverWindow");
    if (shadow_ == shadow) return;
    shadow_ = shadow;
    setNeedsDisplay();
}

void GtkPopoverWindow::setTakesFocus(bool takes) {
    VELMORA_ASSERT_MAIN_THREAD("GtkPopoverWindow");
    takesFocus_ = takes;
    gtk_window_set_accept_focus(GTK_WINDOW(window_), takes);
}

void GtkPopoverWindow::setTitle(const std::string& title) {
    VELMORA_ASSERT_MAIN_THREAD("GtkPopoverWindow");
    gtk_window_set_title(GTK_WINDOW(window_), title.c_str());
}

void GtkPopoverWindow::setWatchesMouseDowns(bool watches) {
    VELMORA_ASSERT_MAIN_THREAD("GtkPopoverWindow");
    const guint signal = g_signal_lookup("button-press-event", GTK_TYPE_WIDGET);
    if (watches && !hook_)
        hook_ = g_signal_add_emission_hook(
            signal, 0, reinterpret_cast<GSignalEmissionHook>(&GtkPopoverWindow::onMouseDown), this, nullptr);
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
    g_signal_connect_after(parent_, "key-press-event", G_CALLBACK(&GtkPopoverWindow::onParentKey), this);
}

void GtkPopoverWindow::showOver(const View& view) {
    VELMORA_ASSERT_MAIN_THREAD("GtkPopoverWindow");
    GtkWidget* anchor = widgetOf(&view);
    GtkWidget* top = anchor ? gtk_widget_get_toplevel(anchor) : nullptr;
    if (!top || !GTK_IS_WINDOW(top)) return;
    watchParent(top);
    gtk_window_set_transient_for(GTK_WINDOW(window_), GTK_WINDOW(top));
    gtk_window_move(GTK_WINDOW(window_), pixels_.x, pixels_.y);
    const bool wasVisible = gtk_widget_get_visible(window_);
    // Shaped before it is mapped, so that a window that lets mouse events
    // through never takes the pointer from the window beneath, not even as it
    // appears. Realizing a widget that draws on the window's own surface
    // clears the window's input shape: every widget is realized first.
    realizeTree(window_);
    if (!takesFocus_) refuseFocus(window_);
    reshape();
    gtk_widget_show(window_);
    if (GdkWindow* native = gtk_widget_get_window(window_)) gdk_window_raise(native);
    if (takesFocus_ && !wasVisible) takeFocus();
}

void GtkPopoverWindow::realizeTree(GtkWidget* widget) {
    gtk_widget_realize(widget);
    if (GTK_IS_CONTAINER(widget))
        gtk_container_forall(
            GTK_CONTAINER(widget), [](GtkWidget* child, void*) { realizeTree(child); }, nullptr);
}

// A window that never takes the focus holds no control that says it could.
void GtkPopoverWindow::refuseFocus(GtkWidget* widget) {
    gtk_widget_set_can_focus(widget, FALSE);
    if (GTK_IS_CONTAINER(widget))
        gtk_container_forall(
            GTK_CONTAINER(widget), [](GtkWidget* child, void*) { refuseFocus(child); }, nullptr);
}

void GtkPopoverWindow::hide() {
    VELMORA_ASSERT_MAIN_THREAD("GtkPopoverWindow");
    giveFocusBack();
    gtk_widget_hide(window_);
    watchParent(nullptr);
}

// The first control that takes keys gets the window's focus, and the window the display's.
void GtkPopoverWindow::takeFocus() {
    GdkWindow* native = gtk_widget_get_window(window_);
    if (!native) return;
    if (!gtk_window_get_focus(GTK_WINDOW(window_))) gtk_widget_child_focus(window_, GTK_DIR_TAB_FORWARD);
    GdkDisplay* display = gdk_window_get_display(native);
    if (!GDK_IS_X11_DISPLAY(display)) return gdk_window_focus(native, GDK_CURRENT_TIME);
    gdk_x11_display_error_trap_push(display);
    XSetInputFocus(GDK_DISPLAY_XDISPLAY(display), GDK_WINDOW_XID(native), RevertToParent, CurrentTime);
    gdk_x11_display_error_trap_pop_ignored(display);
}

// Only while the display's focus is still this window's: a person may have gone elsewhere.
void GtkPopoverWindow::giveFocusBack() {
    GdkWindow* native = gtk_widget_get_window(window_);
    GdkWindow* parent = parent_ ? gtk_widget_get_window(parent_) : nullptr;
    if (!takesFocus_ || !native || !parent || !gtk_widget_get_visible(window_)) return;
    GdkDisplay* display = gdk_window_get_display(native);
    if (!GDK_IS_X11_DISPLAY(display)) {
        if (gtk_window_is_active(GTK_WINDOW(window_))) gdk_window_focus(parent, GDK_CURRENT_TIME);
        return;
    }
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus(GDK_DISPLAY_XDISPLAY(display), &focus, &revert);
    if (focus == GDK_WINDOW_XID(native)) gdk_window_focus(parent, GDK_CURRENT_TIME);
}

int GtkPopoverWindow::onKey(GtkWidget*, GdkEvent* event, void* self) {
    auto* popover = static_cast<GtkPopoverWindow*>(self);
    guint key = 0;
    if (!popover->takesFocus_ || !gdk_event_get_keyval(event, &key) || key != GDK_KEY_Escape) return FALSE;
    popover->reportCancelLater();
    return TRUE;
}

// Connected after the window's own handling: only an Escape nothing in it took.
int GtkPopoverWindow::onParentKey(GtkWidget*, GdkEvent* event, void* self) {
    auto* popover = static_cast<GtkPopoverWindow*>(self);
    if (popover->takesFocus_ || !gtk_widget_get_visible(popover->window_) || !isPlainEscape(event)) return FALSE;
    popover->reportCancelLater();
    return TRUE;
}

bool GtkPopoverWindow::isPlainEscape(GdkEvent* event) {
    guint key = 0;
    GdkModifierType modifiers = GdkModifierType(0);
    gdk_event_get_state(event, &modifiers);
    return gdk_event_get_keyval(event, &key) && key == GDK_KEY_Escape &&
           !(modifiers & gtk_accelerator_get_default_mod_mask());
}

void GtkPopoverWindow::reportCancelLater() {
    EventLoop::main().post([weak = weak_from_this()] {
        auto popover = weak.lock();
        if (popover && popover->delegate_) popover->delegate_->popoverWindowCancelled(*popover);
    });
}

bool GtkPopoverWindow::isVisible() const {
    VELMORA_ASSERT_MAIN_THREAD("GtkPopoverWindow");
    return gtk_widget_get_visible(window_);
}

void GtkPopoverWindow::setNeedsDisplay() {
    VELMORA_ASSERT_MAIN_THREAD("GtkPopoverWindow");
    reshape();
    gtk_widget_queue_draw(window_);
}

void GtkPopoverWindow::render() {
    for (cairo_surface_t* old : {picture_, edge_})
        if (old) cairo_surface_destroy(old);
    picture_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pixels_.width, pixels_.height);
    cairo_t* cr = cairo_create(picture_);
    // The owner draws in the design's lengths.
    cairo_scale(cr, static_cast<double>(pixels_.width) / frame_.width,
                static_cast<double>(pixels_.height) / frame_.height);
    if (delegate_)
        delegate_->popoverWindowDraw(*this, cr,
                                     {static_cast<double>(frame_.width), static_cast<double>(frame_.height)});
    cairo_destroy(cr);
    edge_ = shadow_ ? edgeOf(picture_) : nullptr;
}

// The shape is what the owner draws opaque; input follows it unless mouse events go through.
void GtkPopoverWindow::reshape() {
    if (!gtk_widget_get_realized(window_)) return;
    render();
    cairo_region_t* shape = gdk_cairo_region_create_from_surface(picture_);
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
    if (!popover->picture_) popover->render();
    cairo_set_source_surface(cr, popover->picture_, 0, 0);
    cairo_paint(cr);
    return FALSE;  // the content view draws over it
}

// The edge lies over the content view, which may paint up to the window's sides.
int GtkPopoverWindow::onDrawOver(GtkWidget*, cairo_t* cr, void* self) {
    auto* popover = static_cast<GtkPopoverWindow*>(self);
    if (!popover->edge_) return FALSE;
    cairo_set_source_surface(cr, popover->edge_, 0, 0);
    cairo_paint(cr);
    return FALSE;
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
    const Rect& f = popover->pixels_;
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
