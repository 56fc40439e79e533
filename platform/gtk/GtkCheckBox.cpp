/*
 * Wraps a GTK toggle button in an event box that stays the same for the object's life, so the
 * inner button can be swapped when the look changes while the holder keeps its widget. rebuild()
 * makes the inner widgets and carries the old state over to them; the setters then act on
 * whichever button is current. User clicks and setOn() both end in onToggled(), which tells them
 * apart by settingState_. The object holds references of its own on the inner widgets, and each
 * rebuild and the destructor give them back.
 */
#include "platform/gtk/GtkCheckBox.h"

#include <gtk/gtk.h>

#include "platform/base/MainThreadChecker.h"

namespace platform::ui::gtk {

GtkUiCheckBox::GtkUiCheckBox() {
    box_ = gtk_event_box_new();
    g_object_ref_sink(box_);
    gtk_event_box_set_visible_window(GTK_EVENT_BOX(box_), FALSE);
    rebuild();
}

// The handler goes first, so that no "toggled" can reach a half-destroyed object. button_ is still
// valid here even if its window was closed, thanks to the reference taken in rebuild().
GtkUiCheckBox::~GtkUiCheckBox() {
    g_signal_handlers_disconnect_by_data(button_, this);
    detachAndRelease(box_);
    releaseInner();
}

void GtkUiCheckBox::releaseInner() {
    for (GtkWidget* widget : {button_, label_, arrow_})
        if (widget) g_object_unref(widget);
}

// The constructor's call finds button_ null and starts from off, sensitive and shown. Later calls
// read the state from the old button before letting go of it, as on and sensitive are stored
// nowhere else.
void GtkUiCheckBox::rebuild() {
    bool on = false, sensitive = true;
    const bool hidden = button_ && isHidden();
    if (button_) {
        on = isOn();
        sensitive = gtk_widget_get_sensitive(button_);
        g_signal_handlers_disconnect_by_data(button_, this);
        // The button may already have lost its parent, as when a closed window destroyed the box's
        // contents, so the parent is checked first.
        if (gtk_widget_get_parent(button_) == box_) gtk_container_remove(GTK_CONTAINER(box_), button_);
        releaseInner();
    }
    label_ = gtk_label_new(title_.c_str());
    gtk_label_set_xalign(GTK_LABEL(label_), 0);
    if (look_ == CheckBoxLook::Check) {
        button_ = gtk_check_button_new();
        // The old arrow was released above; null keeps releaseInner() and updateArrow() off it in
        // this look.
        arrow_ = nullptr;
        gtk_container_add(GTK_CONTAINER(button_), label_);
    } else {
        button_ = gtk_toggle_button_new();
        gtk_button_set_relief(GTK_BUTTON(button_), GTK_RELIEF_NONE);
        GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
        arrow_ = gtk_image_new();
        gtk_box_pack_start(GTK_BOX(row), arrow_, FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(row), label_, FALSE, FALSE, 0);
        gtk_container_add(GTK_CONTAINER(button_), row);
    }
    gtk_widget_set_halign(button_, GTK_ALIGN_START);
    gtk_widget_set_valign(button_, GTK_ALIGN_CENTER);
    // style_ outlives the widgets, so each new pair has to be attached again.
    style_.attach(button_);
    style_.attach(label_);
    restyle();
    gtk_container_add(GTK_CONTAINER(box_), button_);
    // Held too: closing a window destroys what it holds.
    for (GtkWidget* widget : {button_, label_, arrow_})
        if (widget) g_object_ref(widget);
    gtk_widget_show_all(button_);
    settingState_ = true;
    // "toggled" is connected only further down, so putting the old state back does not run
    // onToggled(); the arrow is therefore set by hand.
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(button_), on);
    settingState_ = false;
    gtk_widget_set_sensitive(button_, sensitive);
    updateArrow();
    g_signal_connect(button_, "toggled", G_CALLBACK(&GtkUiCheckBox::onToggled), this);
    showOnlyOnRequest(box_);
    if (hidden) gtk_widget_hide(box_);
}

// Does nothing in the Check look, which has no arrow.
void GtkUiCheckBox::updateArrow() {
    if (!arrow_) return;
    gtk_image_set_from_icon_name(GTK_IMAGE(arrow_), isOn() ? "pan-down-symbolic" : "pan-end-symbolic",
                                 GTK_ICON_SIZE_BUTTON);
}

void GtkUiCheckBox::setTitle(const std::string& title) {
    VELMORA_ASSERT_MAIN_THREAD("GtkUiCheckBox");
    title_ = title;
    gtk_label_set_text(GTK_LABEL(label_), title.c_str());
}

// GTK emits "toggled" only when the state really changes, and does so inside the call, so the flag
// needs to be up just around it. Setting the state it already has emits nothing.
void GtkUiCheckBox::setOn(bool on) {
    VELMORA_ASSERT_MAIN_THREAD("GtkUiCheckBox");
    settingState_ = true;
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(button_), on);
    settingState_ = false;
    updateArrow();
}

bool GtkUiCheckBox::isOn() const {
    VELMORA_ASSERT_MAIN_THREAD("GtkUiCheckBox");
    return gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(button_));
}

// Replaces the inner widgets, so pointers taken earlier from nativeButton() or nativeArrow() are
// out of date afterwards. widget() stays the same.
void GtkUiCheckBox::setLook(CheckBoxLook look) {
    VELMORA_ASSERT_MAIN_THREAD("GtkUiCheckBox");
    if (look == look_) return;
    look_ = look;
    rebuild();
}

void GtkUiCheckBox::setFont(const Font& font) {
    VELMORA_ASSERT_MAIN_THREAD("GtkUiCheckBox");
    font_ = font;
    restyle();
}

void GtkUiCheckBox::setTitleColor(std::optional<Color> color) {
    VELMORA_ASSERT_MAIN_THREAD("GtkUiCheckBox");
    titleColor_ = color;
    restyle();
}

void GtkUiCheckBox::restyle() {
    // The disclosure look is the arrow and title alone, on no face of its own.
    // The keyboard's focus: a solid frame in the title's colour, which reads
    // on what the box sits on (GTK draws it only while the focus is visible).
    // An empty box's frame: in the title's colour too, for the themes' own
    // frames read at under 2:1 on what the box sits on (a ticked box is its
    // filled face, which stands out by itself).
    std::string title = " check:not(:checked):not(:indeterminate) { border-color: currentColor; }";
    if (titleColor_) {
        // Disabled text and frames get half the title's own alpha: 0.8 becomes 0.4.
        Color dimmed = *titleColor_;
        dimmed.alpha *= 0.5;
        // Replaces the default rule above. The title's colour is set on the label node alone, so
        // currentColor in the check node would not pick it up and the frame has to name the colour
        // itself.
        title = " label { color: " + cssColor(*titleColor_) + "; } label:disabled { color: " + cssColor(dimmed) +
                "; } check:not(:checked):not(:indeterminate) { border-color: " + cssColor(*titleColor_) +
                "; } check:not(:checked):not(:indeterminate):disabled { border-color: " + cssColor(dimmed) + "; }";
    }
    style_.load("checkbutton, button, label { " + cssFont(font_) +
                " }"
                " button { padding: 0 2px; min-height: 0; background: none; border: none; box-shadow: none; }"
                " checkbutton, button { outline-style: solid; outline-width: 2px; outline-color: currentColor; }" +
                title);
}

void GtkUiCheckBox::setEnabled(bool enabled) {
    VELMORA_ASSERT_MAIN_THREAD("GtkUiCheckBox");
    gtk_widget_set_sensitive(button_, enabled);
}

// Reads the button's own flag; an insensitive parent does not change the answer.
bool GtkUiCheckBox::isEnabled() const {
    VELMORA_ASSERT_MAIN_THREAD("GtkUiCheckBox");
    return gtk_widget_get_sensitive(button_);
}

void GtkUiCheckBox::setHidden(bool hidden) {
    VELMORA_ASSERT_MAIN_THREAD("GtkUiCheckBox");
    gtk_widget_set_visible(box_, !hidden);
}

bool GtkUiCheckBox::isHidden() const {
    VELMORA_ASSERT_MAIN_THREAD("GtkUiCheckBox");
    return !gtk_widget_get_visible(box_);
}

void GtkUiCheckBox::onToggled(GtkWidget*, void* self) {
    auto* box = static_cast<GtkUiCheckBox*>(self);
    // The arrow follows changes from either source, so it is updated before the program's own are
    // filtered out.
    box->updateArrow();
    if (box->settingState_) return;
    const auto keep = box->weak_from_this().lock();  // the delegate may drop the box's owner
    if (box->delegate_) box->delegate_->checkBoxToggled(*box);
}

}  // namespace platform::ui::gtk
