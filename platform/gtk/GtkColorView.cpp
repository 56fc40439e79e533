/*
 * Shows child views at fixed frames over an optional colour fill, and can take clicks for its
 * whole area. A small GtkFixed subclass does the layout, so that a set minimum size can stand in
 * for the room the children would ask for. Frames and sizes come in design lengths and are turned
 * into pixels on their way to GTK. subviews_ keeps the child views alive, while the parent of a
 * child's widget decides whether it is really placed here; the two are checked separately.
 */
#include "platform/gtk/GtkColorView.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>

#include "platform/base/MainThreadChecker.h"
#include "platform/gtk/GtkStyle.h"

// A fixed container that, given a minimum size, asks its holder for that size
// alone rather than for room for all its children (-1: no minimum that way).
struct VelmoraSizedFixed {
    // GObject casts between the types by address, so the parent has to stay the first member.
    GtkFixed parent;
    int minimum[2];  // width, height
};
// Adds nothing, but G_DEFINE_TYPE needs a class struct by this name.
struct VelmoraSizedFixedClass {
    GtkFixedClass parent;
};
G_DEFINE_TYPE(VelmoraSizedFixed, velmora_sized_fixed, GTK_TYPE_FIXED)

namespace {

// One template gives two functions of the signature GTK's class slots expect. With minimum {300,
// -1} the width is 300 whatever the children need, and the height is still worked out by GtkFixed.
template <int Axis>
void preferredLength(GtkWidget* widget, gint* minimum, gint* natural) {
    const int wanted = reinterpret_cast<VelmoraSizedFixed*>(widget)->minimum[Axis];
    // Zero is a real minimum; only a negative value falls through to the parent class.
    if (wanted >= 0) {
        *minimum = *natural = wanted;
        return;
    }
    auto* parent = GTK_WIDGET_CLASS(velmora_sized_fixed_parent_class);
    (Axis == 0 ? parent->get_preferred_width : parent->get_preferred_height)(widget, minimum, natural);
}

}  // namespace

// GObject zeroes new instances, and zero would mean a minimum of nothing, so "none" has to be set
// here.
static void velmora_sized_fixed_init(VelmoraSizedFixed* self) { self->minimum[0] = self->minimum[1] = -1; }

static void velmora_sized_fixed_class_init(VelmoraSizedFixedClass* type) {
    GTK_WIDGET_CLASS(type)->get_preferred_width = &preferredLength<0>;
    GTK_WIDGET_CLASS(type)->get_preferred_height = &preferredLength<1>;
}

namespace platform::ui::gtk {

namespace {
// View and GtkView are separate bases, hence the dynamic_cast across. Gives null for a view that
// is not a GtkView, which callers treat as nothing to do.
GtkWidget* nativeOf(const View& view) {
    const auto* native = dynamic_cast<const GtkView*>(&view);
    return native ? native->widget() : nullptr;
}

// The child at FRAME of the design, in the screen's pixels (textScale()).
void place(GtkWidget* fixed, GtkWidget* child, const Rect& frame, bool put) {
    const int x = scaledLength(frame.x), y = scaledLength(frame.y);
    if (put)
        gtk_fixed_put(GTK_FIXED(fixed), child, x, y);
    else
        gtk_fixed_move(GTK_FIXED(fixed), child, x, y);
    // Clamped because GTK reads -1 as "no request". The request is only a floor: a child whose
    // content needs more stays larger than its frame.
    gtk_widget_set_size_request(child, std::max(0, scaledLength(frame.width)), std::max(0, scaledLength(frame.height)));
}
}  // namespace

GtkColorView::GtkColorView() {
    box_ = gtk_event_box_new();
    g_object_ref_sink(box_);
    fixed_ = GTK_WIDGET(g_object_new(velmora_sized_fixed_get_type(), nullptr));
    gtk_container_add(GTK_CONTAINER(box_), fixed_);
    g_object_ref(fixed_);  // held too: closing a window destroys what it holds
    gtk_widget_add_events(box_, GDK_BUTTON_PRESS_MASK);
    // This handler runs before GtkFixed's own drawing of the children, which puts the fill beneath
    // them.
    g_signal_connect(fixed_, "draw", G_CALLBACK(&GtkColorView::onDraw), this);
    g_signal_connect(box_, "button-press-event", G_CALLBACK(&GtkColorView::onPress), this);
    showOnlyOnRequest(box_);
}

GtkColorView::~GtkColorView() {
    g_signal_handlers_disconnect_by_data(fixed_, this);
    g_signal_handlers_disconnect_by_data(box_, this);
    // The subviews' widgets stay with their own views.
    for (const auto& view : subviews_)
        if (GtkWidget* child = nativeOf(*view); child && gtk_widget_get_parent(child) == fixed_)
            gtk_container_remove(GTK_CONTAINER(fixed_), child);
    detachAndRelease(box_);
    g_object_unref(fixed_);
}

void GtkColorView::setBackgroundColor(std::optional<Color> color) {
    VELMORA_ASSERT_MAIN_THREAD("GtkColorView");
    color_ = color;
    gtk_widget_queue_draw(box_);
}

void GtkColorView::setCapturesClicks(bool captures) {
    VELMORA_ASSERT_MAIN_THREAD("GtkColorView");
    captures_ = captures;
    gtk_event_box_set_above_child(GTK_EVENT_BOX(box_), captures);
}

// Ignores null, views without a GTK widget, and the view itself. Adding a view that is already
// here only moves it, so it is not listed twice.
void GtkColorView::addSubview(std::shared_ptr<View> view, const Rect& frame) {
    VELMORA_ASSERT_MAIN_THREAD("GtkColorView");
    GtkWidget* child = view ? nativeOf(*view) : nullptr;
    if (!child || child == box_) return;
    if (gtk_widget_get_parent(child) == fixed_) {
        setSubviewFrame(*view, frame);
        return;
    }
    // A widget can have one parent only, so it leaves the old one before being put here.
    if (GtkWidget* old = gtk_widget_get_parent(child)) gtk_container_remove(GTK_CONTAINER(old), child);
    place(fixed_, child, frame, true);
    subviews_.push_back(std::move(view));
}

void GtkColorView::setSubviewFrame(const View& view, const Rect& frame) {
    VELMORA_ASSERT_MAIN_THREAD("GtkColorView");
    GtkWidget* child = nativeOf(view);
    if (!child || gtk_widget_get_parent(child) != fixed_) return;
    place(fixed_, child, frame, false);
}

// The widget is taken out before the entry is erased, since the entry may hold the last reference
// to the view; the caller must then not use its reference again. The entry goes even if the widget
// has already left fixed_.
void GtkColorView::removeSubview(const View& view) {
    VELMORA_ASSERT_MAIN_THREAD("GtkColorView");
    GtkWidget* child = nativeOf(view);
    if (child && gtk_widget_get_parent(child) == fixed_) gtk_container_remove(GTK_CONTAINER(fixed_), child);
    std::erase_if(subviews_, [&](const std::shared_ptr<View>& v) { return v.get() == &view; });
}

void GtkColorView::setMinimumSize(std::optional<Size> size) {
    VELMORA_ASSERT_MAIN_THREAD("GtkColorView");
    minimumSize_ = size;
    auto* fixed = reinterpret_cast<VelmoraSizedFixed*>(fixed_);
    // Rounded up so that the content is not cut by a fraction of a pixel: 101 at a scale of 1.25
    // is 126.25, so 127. Negative sizes become 0, as -1 would mean no minimum.
    fixed->minimum[0] = size ? std::max(0, static_cast<int>(std::ceil(size->width * textScale()))) : -1;
    fixed->minimum[1] = size ? std::max(0, static_cast<int>(std::ceil(size->height * textScale()))) : -1;
    gtk_widget_queue_resize(fixed_);
}

void GtkColorView::setHidden(bool hidden) {
    VELMORA_ASSERT_MAIN_THREAD("GtkColorView");
    gtk_widget_set_visible(box_, !hidden);
}

bool GtkColorView::isHidden() const {
    VELMORA_ASSERT_MAIN_THREAD("GtkColorView");
    return !gtk_widget_get_visible(box_);
}

int GtkColorView::onDraw(GtkWidget* widget, cairo_t* cr, void* self) {
    const auto& color = static_cast<GtkColorView*>(self)->color_;
    if (!color) return FALSE;
    // An opaque colour replaces what lies beneath; a translucent one blends.
    cairo_set_operator(cr, color->isOpaque() ? CAIRO_OPERATOR_SOURCE : CAIRO_OPERATOR_OVER);
    setSourceColor(cr, *color);
    cairo_rectangle(cr, 0, 0, gtk_widget_get_allocated_width(widget), gtk_widget_get_allocated_height(widget));
    cairo_fill(cr);
    // The children are drawn with the same context, and SOURCE left on would make their
    // translucent parts replace the fill instead of blending.
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    return FALSE;  // the children are drawn next
}

int GtkColorView::onPress(GtkWidget*, GdkEvent*, void* self) {
    auto* view = static_cast<GtkColorView*>(self);
    // FALSE lets the press go on to the parent widgets; TRUE below ends it here, even with no
    // delegate set.
    if (!view->captures_) return FALSE;
    const auto keep = view->weak_from_this().lock();  // the delegate may drop the view's owner
    if (view->delegate_) view->delegate_->colorViewClicked(*view);
    return TRUE;
}

}  // namespace platform::ui::gtk
