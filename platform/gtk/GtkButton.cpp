/*
 * Wraps a GtkButton that holds an image and a label in one row, and reports clicks, highlight and
 * hover to a delegate. The setters for font, colours, face, padding and focus ring store their
 * value and call restyle(), which rebuilds the whole style sheet from the stored fields. Title and
 * image go straight to the inner widgets, each hidden while it has nothing to show. The two signal
 * handlers share highlighted_, so that a release is told once and before its click.
 */
#include "platform/gtk/GtkButton.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>

#include "platform/base/MainThreadChecker.h"

namespace platform::ui::gtk {

GtkUiButton::GtkUiButton() {
    button_ = gtk_button_new();
    g_object_ref_sink(button_);
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
    gtk_widget_set_halign(row, GTK_ALIGN_CENTER);
    image_widget_ = gtk_image_new();
    label_ = gtk_label_new("");
    gtk_box_pack_start(GTK_BOX(row), image_widget_, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(row), label_, FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(button_), row);
    // The inner widgets are held too: closing a window destroys what it holds.
    g_object_ref(label_);
    g_object_ref(image_widget_);
    style_.attach(button_);
    style_.attach(label_);
    restyle();
    // Both handlers get a raw pointer to this object, so the destructor disconnects them before it
    // lets the button go.
    g_signal_connect(button_, "clicked", G_CALLBACK(&GtkUiButton::onClicked), this);
    g_signal_connect(button_, "state-flags-changed", G_CALLBACK(&GtkUiButton::onStateFlagsChanged), this);
    // The order matters: show_all does nothing on a widget marked no-show-all, so everything is
    // shown first, the empty image and label are hidden again, and only then are the marks set.
    // From then on a show_all on the window can't reveal an empty label or a button that was
    // hidden on purpose.
    gtk_widget_show_all(button_);
    gtk_widget_hide(image_widget_);
    gtk_widget_hide(label_);
    gtk_widget_set_no_show_all(button_, TRUE);
    gtk_widget_set_no_show_all(image_widget_, TRUE);
    gtk_widget_set_no_show_all(label_, TRUE);
}

GtkUiButton::~GtkUiButton() {
    g_signal_handlers_disconnect_by_data(button_, this);
    detachAndRelease(button_);
    g_object_unref(label_);
    g_object_unref(image_widget_);
}

void GtkUiButton::setTitle(const std::string& title) {
    VELMORA_ASSERT_MAIN_THREAD("GtkUiButton");
    title_ = title;
    gtk_label_set_text(GTK_LABEL(label_), title.c_str());
    gtk_widget_set_visible(label_, !title.empty());
}

void GtkUiButton::setImage(const Image& image) {
    VELMORA_ASSERT_MAIN_THREAD("GtkUiButton");
    // The same picture again is neither read nor drawn again (rows set theirs on every redraw).
    if (image == image_ && gtk_widget_get_visible(image_widget_) == !image.empty()) return;
    image_ = image;
    if (image.empty())
        gtk_image_clear(GTK_IMAGE(image_widget_));
    else
        gtk_image_set_from_file(GTK_IMAGE(image_widget_), image.path.c_str());  // unreadable: a "missing" mark
    gtk_widget_set_visible(image_widget_, !image.empty());
}

void GtkUiButton::setTitleColor(std::optional<Color> color) {
    VELMORA_ASSERT_MAIN_THREAD("GtkUiButton");
    titleColor_ = color;
    restyle();
}

void GtkUiButton::setFont(const Font& font) {
    VELMORA_ASSERT_MAIN_THREAD("GtkUiButton");
    font_ = font;
    restyle();
}

void GtkUiButton::setFace(ButtonFace face) {
    VELMORA_ASSERT_MAIN_THREAD("GtkUiButton");
    face_ = face;
    gtk_button_set_relief(GTK_BUTTON(button_), face == ButtonFace::Bordered ? GTK_RELIEF_NORMAL : GTK_RELIEF_NONE);
    restyle();
}

void GtkUiButton::setFaceColor(std::optional<Color> color) {
    VELMORA_ASSERT_MAIN_THREAD("GtkUiButton");
    faceColor_ = color;
    restyle();
}

void GtkUiButton::setShowsFocusRing(bool shows) {
    VELMORA_ASSERT_MAIN_THREAD("GtkUiButton");
    focusRing_ = shows;
    restyle();
}

void GtkUiButton::restyle() {
    // The same sheet goes to the button and its label; each takes its own rule.
    std::string text = cssFont(font_);
    if (titleColor_) text += " color: " + cssColor(*titleColor_) + ";";
    std::string face;
    if (face_ == ButtonFace::Borderless)
        face = " background: none; border: none; box-shadow: none; padding: 0;";
    else if (face_ == ButtonFace::Rounded)
        face = " background-image: none; background-color: " + (faceColor_ ? cssColor(*faceColor_) : "transparent") +
               "; border: none; box-shadow: none; text-shadow: none; border-radius: 9999px; padding: 2px " +
               std::to_string(scaledLength(padding_)) + "px;";
    // The keyboard's focus is a solid frame inside the face (GTK draws it only
    // while the focus is visible: after keys, not clicks). Without the ring:
    // a deep orange, which stands out from white (3.7:1) and from the music
    // window's dark header (4.2:1). With it: on a coloured face the colour that stands out from the
    // face, else the title's own colour, which reads on what the button sits on.
    if (!focusRing_)
        face += " outline-style: solid; outline-width: 2px; outline-offset: -2px; outline-color: #C76F00;";
    else if (face_ == ButtonFace::Rounded && faceColor_ && faceColor_->alpha > 0)
        face +=
            " outline-style: solid; outline-width: 2px; outline-offset: -3px; -gtk-outline-radius: 9999px;"
            " outline-color: " +
            cssColor(focusMarkOn(*faceColor_)) + ";";
    else
        face += " outline-style: solid; outline-width: 2px; outline-offset: -2px; outline-color: currentColor;";
    // Replaces the sheet as a whole, so a property that the new face doesn't mention falls back to
    // the theme and leaves nothing of the former face behind.
    style_.load("button {" + text + face + " } label {" + text + " }");
}

void GtkUiButton::setHorizontalPadding(double points) {
    VELMORA_ASSERT_MAIN_THREAD("GtkUiButton");
    // NaN and the infinities become 0, and finite values are held to 0 to 1000: -5 gives 0 and
    // 1500 gives 1000. That keeps the number written into the style sheet valid. Only the Rounded
    // face uses it.
    padding_ = std::isfinite(points) ? std::clamp(points, 0.0, 1000.0) : 0;
    restyle();
}

// Measures the title in a layout of its own with font_, apart from the button's padding and image.
// An empty title gives zero height too, not the height of a line.
Size GtkUiButton::titleSize() const {
    VELMORA_ASSERT_MAIN_THREAD("GtkUiButton");
    if (title_.empty()) return {0, 0};
    PangoLayout* layout = gtk_widget_create_pango_layout(label_, title_.c_str());
    PangoFontDescription* desc = pangoFont(font_);
    pango_layout_set_font_description(layout, desc);
    // Pango keeps its own copy of the description, so this one can be freed at once.
    pango_font_description_free(desc);
    int w = 0, h = 0;
    pango_layout_get_pixel_size(layout, &w, &h);
    g_object_unref(layout);
    return {designLength(w), designLength(h)};
}

void GtkUiButton::setEnabled(bool enabled) {
    VELMORA_ASSERT_MAIN_THREAD("GtkUiButton");
    gtk_widget_set_sensitive(button_, enabled);
}

bool GtkUiButton::isEnabled() const {
    VELMORA_ASSERT_MAIN_THREAD("GtkUiButton");
    // Reads the button's own setting: a disabled parent doesn't make this false, although the
    // button then takes no clicks. The signal handlers ask gtk_widget_is_sensitive(), which counts
    // the parents as well.
    return gtk_widget_get_sensitive(button_);
}

Size GtkUiButton::naturalSize() const {
    VELMORA_ASSERT_MAIN_THREAD("GtkUiButton");
    GtkRequisition natural{0, 0};
    gtk_widget_get_preferred_size(button_, nullptr, &natural);
    return {designLength(natural.width), designLength(natural.height)};
}

void GtkUiButton::setHidden(bool hidden) {
    VELMORA_ASSERT_MAIN_THREAD("GtkUiButton");
    gtk_widget_set_visible(button_, !hidden);
}

bool GtkUiButton::isHidden() const {
    VELMORA_ASSERT_MAIN_THREAD("GtkUiButton");
    return !gtk_widget_get_visible(button_);
}

void GtkUiButton::setImagePosition(ButtonImagePosition position) {
    VELMORA_ASSERT_MAIN_THREAD("GtkUiButton");
    imagePosition_ = position;
    // The row has two children, so index 0 puts the image before the label and 1 after it.
    gtk_box_reorder_child(GTK_BOX(gtk_widget_get_parent(image_widget_)), image_widget_,
                          position == ButtonImagePosition::Left ? 0 : 1);
}

void GtkUiButton::setAlignment(ButtonAlignment alignment) {
    VELMORA_ASSERT_MAIN_THREAD("GtkUiButton");
    alignment_ = alignment;
    // Moves the row of image and label as a whole within the button, which shows only when the
    // button is wider than its content.
    gtk_widget_set_halign(gtk_widget_get_parent(label_), alignment == ButtonAlignment::Left    ? GTK_ALIGN_START
                                                         : alignment == ButtonAlignment::Right ? GTK_ALIGN_END
                                                                                               : GTK_ALIGN_CENTER);
}

void GtkUiButton::onClicked(GtkWidget* widget, void* self) {
    auto* button = static_cast<GtkUiButton*>(self);
    if (!gtk_widget_is_sensitive(widget)) return;
    const auto keep = button->weak_from_this().lock();  // the delegate may drop the button's owner
    // GTK reports the click before the release's state change: the release comes first.
    if (button->highlighted_) {
        // Cleared before the delegate hears of it, so the state change that follows finds no
        // difference. A press and release thus gives highlight true, highlight false, click, and
        // no second false.
        button->highlighted_ = false;
        if (button->delegate_) button->delegate_->buttonHighlightChanged(*button, false);
    }
    // The delegate is read again, since the highlight report just before may have replaced or
    // cleared it.
    if (button->delegate_) button->delegate_->buttonClicked(*button);
}

void GtkUiButton::onStateFlagsChanged(GtkWidget* widget, int, void* self) {
    auto* button = static_cast<GtkUiButton*>(self);
    // Keeps the button alive through both reports, as the first may drop its last owner.
    const auto keep = button->weak_from_this().lock();
    const GtkStateFlags flags = gtk_widget_get_state_flags(widget);
    const bool highlighted = (flags & GTK_STATE_FLAG_ACTIVE) != 0;
    const bool hovered = (flags & GTK_STATE_FLAG_PRELIGHT) != 0;
    // GTK sends this signal for any state flag, focus included, so each flag is compared with the
    // last known value and only real changes are told.
    const bool reportHighlight = highlighted != button->highlighted_;
    const bool reportHover = hovered != button->hovered_ && button->tracksHover_;
    // Stored before the sensitivity check and even when hover isn't tracked. A change that happens
    // while the button is disabled is therefore noted silently and not told late, after it is
    // enabled again.
    button->highlighted_ = highlighted;
    button->hovered_ = hovered;
    if (!gtk_widget_is_sensitive(widget)) return;
    if (reportHighlight && button->delegate_) button->delegate_->buttonHighlightChanged(*button, highlighted);
    if (reportHover && button->delegate_) button->delegate_->buttonHoverChanged(*button, hovered);
}

}  // namespace platform::ui::gtk
