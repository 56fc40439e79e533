#include "platform/gtk/GtkTextField.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>

namespace platform::ui::gtk {

namespace {
int pixels(double points) { return std::isfinite(points) ? std::clamp(static_cast<int>(std::lround(points)), 0, 4096) : 0; }
}  // namespace

GtkTextField::GtkTextField() {
    box_ = gtk_event_box_new();
    g_object_ref_sink(box_);
    label_ = gtk_label_new("");
    gtk_container_add(GTK_CONTAINER(box_), label_);
    g_object_ref(label_);  // held too: closing a window destroys what it holds
    gtk_label_set_xalign(GTK_LABEL(label_), 0);
    gtk_label_set_yalign(GTK_LABEL(label_), 0);
    gtk_label_set_ellipsize(GTK_LABEL(label_), PANGO_ELLIPSIZE_END);
    gtk_widget_set_valign(label_, GTK_ALIGN_START);
    gtk_widget_set_halign(label_, GTK_ALIGN_FILL);
    style_.attach(label_);
    restyle();
    gtk_widget_add_events(box_, GDK_BUTTON_PRESS_MASK);
    g_signal_connect(box_, "realize", G_CALLBACK(&GtkTextField::onRealize), this);
    g_signal_connect(box_, "button-press-event", G_CALLBACK(&GtkTextField::onPress), this);
    showOnlyOnRequest(box_);
}

GtkTextField::~GtkTextField() {
    g_signal_handlers_disconnect_by_data(box_, this);
    detachAndRelease(box_);
    g_object_unref(label_);
}

void GtkTextField::setText(const std::string& text) { gtk_label_set_text(GTK_LABEL(label_), text.c_str()); }

std::string GtkTextField::text() const { return gtk_label_get_text(GTK_LABEL(label_)); }

void GtkTextField::setTextColor(std::optional<Color> color) {
    color_ = color;
    restyle();
}

void GtkTextField::setFont(const Font& font) {
    font_ = font;
    restyle();
}

void GtkTextField::restyle() {
    std::string css = "label { " + cssFont(font_);
    if (color_) css += " color: " + cssColor(*color_) + ";";
    style_.load(css + " }");
}

void GtkTextField::setWraps(bool wraps) {
    wraps_ = wraps;
    gtk_label_set_line_wrap(GTK_LABEL(label_), wraps);
    gtk_label_set_line_wrap_mode(GTK_LABEL(label_), PANGO_WRAP_WORD_CHAR);
    // One line ends in an ellipsis; wrapped text gets the lines it needs.
    gtk_label_set_ellipsize(GTK_LABEL(label_), wraps ? PANGO_ELLIPSIZE_NONE : PANGO_ELLIPSIZE_END);
}

void GtkTextField::setVerticallyCentered(bool centered) {
    centered_ = centered;
    gtk_widget_set_valign(label_, centered ? GTK_ALIGN_CENTER : GTK_ALIGN_START);
}

void GtkTextField::setPadding(double left, double right) {
    left_ = std::max(0.0, left);
    right_ = std::max(0.0, right);
    gtk_widget_set_margin_start(label_, pixels(left_));
    gtk_widget_set_margin_end(label_, pixels(right_));
}

void GtkTextField::setShowsLinkCursor(bool shows) {
    linkCursor_ = shows;
    updateCursor();
}

void GtkTextField::updateCursor() {
    GdkWindow* window = gtk_widget_get_window(box_);
    if (!window || !gtk_widget_get_realized(box_)) return;
    GdkCursor* cursor = linkCursor_ ? gdk_cursor_new_from_name(gdk_window_get_display(window), "pointer") : nullptr;
    gdk_window_set_cursor(window, cursor);
    if (cursor) g_object_unref(cursor);
}

void GtkTextField::onRealize(GtkWidget*, void* self) { static_cast<GtkTextField*>(self)->updateCursor(); }

Size GtkTextField::measure(std::optional<double> wrapWidth) const {
    PangoLayout* layout = gtk_widget_create_pango_layout(label_, text().c_str());
    PangoFontDescription* desc = pangoFont(font_);
    pango_layout_set_font_description(layout, desc);
    pango_font_description_free(desc);
    if (wrapWidth && std::isfinite(*wrapWidth)) {
        pango_layout_set_width(layout, pixels(*wrapWidth) * PANGO_SCALE);
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    }
    int w = 0, h = 0;
    pango_layout_get_pixel_size(layout, &w, &h);
    g_object_unref(layout);
    return {static_cast<double>(w), static_cast<double>(h)};
}

void GtkTextField::setHidden(bool hidden) { gtk_widget_set_visible(box_, !hidden); }

bool GtkTextField::isHidden() const { return !gtk_widget_get_visible(box_); }

int GtkTextField::onPress(GtkWidget*, GdkEvent*, void* self) {
    auto* field = static_cast<GtkTextField*>(self);
    if (!field->linkCursor_) return FALSE;
    const auto keep = field->weak_from_this().lock();  // the delegate may drop the field's owner
    if (field->delegate_) field->delegate_->textFieldClicked(*field);
    return TRUE;
}

}  // namespace platform::ui::gtk
