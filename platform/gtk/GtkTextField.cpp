/*
 * Shows a text as a label that gives way to an editor when it may be edited and that can act as a
 * link. An event box holds one face at a time, shown_: the label, a one-line entry, or a wrapping
 * text view; editor() makes the last two when first needed and keeps them. updateFace() picks the
 * face and carries the text across, and text() reads from the face in place. User events return
 * through static handlers to the delegate, with settingText_ keeping the program's own edits from
 * being reported.
 */
#include "platform/gtk/GtkTextField.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>

#include "platform/base/MainThreadChecker.h"
#include "platform/gtk/GtkAccessibility.h"

namespace platform::ui::gtk {

namespace {
// A length of the design in the screen's pixels (textScale()).
int pixels(double points) { return std::isfinite(points) ? std::clamp(scaledLength(points), 0, 4096) : 0; }

// The editors take the label's look: no frame, no background of their own.
constexpr const char* kEditorRules =
    " entry { background-color: transparent; background-image: none; border: none; box-shadow: none;"
    " padding: 0; min-height: 0; min-width: 0; }"
    " textview, textview text { background-color: transparent; background-image: none; }";
}  // namespace

GtkTextField::GtkTextField() {
    box_ = gtk_event_box_new();
    g_object_ref_sink(box_);
    label_ = gtk_label_new("");
    shown_ = label_;
    gtk_container_add(GTK_CONTAINER(box_), label_);
    g_object_ref(label_);  // held too: closing a window destroys what it holds
    gtk_label_set_xalign(GTK_LABEL(label_), 0);
    gtk_label_set_yalign(GTK_LABEL(label_), 0);
    gtk_label_set_ellipsize(GTK_LABEL(label_), PANGO_ELLIPSIZE_END);
    gtk_widget_set_valign(label_, GTK_ALIGN_START);
    gtk_widget_set_halign(label_, GTK_ALIGN_FILL);
    style_.attach(label_);
    restyle();
    // The box needs these events for its link role; the label has no window of its own to receive
    // a press.
    gtk_widget_add_events(box_, GDK_BUTTON_PRESS_MASK | GDK_KEY_PRESS_MASK);
    g_signal_connect(box_, "realize", G_CALLBACK(&GtkTextField::onRealize), this);
    g_signal_connect(box_, "button-press-event", G_CALLBACK(&GtkTextField::onPress), this);
    g_signal_connect(box_, "key-press-event", G_CALLBACK(&GtkTextField::onLinkKey), this);
    // Connected after the default handler, which draws the child, so that the mark lies on top of
    // the text.
    g_signal_connect_after(box_, "draw", G_CALLBACK(&GtkTextField::onDrawFocusMark), this);
    g_signal_connect(box_, "focus-in-event", G_CALLBACK(&GtkTextField::onFocusChange), this);
    g_signal_connect(box_, "focus-out-event", G_CALLBACK(&GtkTextField::onFocusChange), this);
    showOnlyOnRequest(box_);
}

GtkTextField::~GtkTextField() {
    g_signal_handlers_disconnect_by_data(box_, this);
    if (entry_) g_signal_handlers_disconnect_by_data(entry_, this);
    // A text view reports its edits through its buffer, so that is where the handler was
    // connected.
    if (textView_) g_signal_handlers_disconnect_by_data(gtk_text_view_get_buffer(GTK_TEXT_VIEW(textView_)), this);
    detachAndRelease(box_);
    // Gives back the reference that the constructor took on the label and editor() on each editor;
    // an editor that was not needed is null.
    for (GtkWidget* face : faces())
        if (face) g_object_unref(face);
}

void GtkTextField::setText(const std::string& text) {
    VELMORA_ASSERT_MAIN_THREAD("GtkTextField");
    // The same text again lays nothing out and draws nothing again (rows set theirs on every redraw).
    if (shown_ == label_ && text == this->text()) return;
    // The label takes the new text even while an editor shows, so both agree after a change by the
    // program.
    gtk_label_set_text(GTK_LABEL(label_), text.c_str());
    if (shown_ != label_) setEditorText(shown_, text);
    if (linkCursor_) updateLinkAccessibility();
}

std::string GtkTextField::text() const {
    VELMORA_ASSERT_MAIN_THREAD("GtkTextField");
    return shown_ == label_ ? gtk_label_get_text(GTK_LABEL(label_)) : editorText();
}

void GtkTextField::setTextColor(std::optional<Color> color) {
    VELMORA_ASSERT_MAIN_THREAD("GtkTextField");
    color_ = color;
    restyle();
}

void GtkTextField::setFont(const Font& font) {
    VELMORA_ASSERT_MAIN_THREAD("GtkTextField");
    font_ = font;
    restyle();
}

void GtkTextField::restyle() {
    std::string look = cssFont(font_);
    if (color_) look += " color: " + cssColor(*color_) + ";";
    // One sheet serves all the faces, since the provider is attached to each of them and the
    // selectors pick what applies.
    style_.load("label, entry, textview { " + look + " }" + kEditorRules);
}

void GtkTextField::setWraps(bool wraps) {
    VELMORA_ASSERT_MAIN_THREAD("GtkTextField");
    wraps_ = wraps;
    gtk_label_set_line_wrap(GTK_LABEL(label_), wraps);
    gtk_label_set_line_wrap_mode(GTK_LABEL(label_), PANGO_WRAP_WORD_CHAR);
    // One line ends in an ellipsis; wrapped text gets the lines it needs.
    gtk_label_set_ellipsize(GTK_LABEL(label_), wraps ? PANGO_ELLIPSIZE_NONE : PANGO_ELLIPSIZE_END);
    // Wrapping also decides which editor is used, so an editable field may now have to swap its
    // entry for the text view or back.
    updateFace();
}

void GtkTextField::setVerticallyCentered(bool centered) {
    VELMORA_ASSERT_MAIN_THREAD("GtkTextField");
    // Kept for editor(), which applies it to a face made later.
    centered_ = centered;
    for (GtkWidget* face : faces())
        if (face) gtk_widget_set_valign(face, centered ? GTK_ALIGN_CENTER : GTK_ALIGN_START);
}

void GtkTextField::setPadding(double left, double right) {
    VELMORA_ASSERT_MAIN_THREAD("GtkTextField");
    // Negative padding counts as 0. With 0.0 as the first argument, std::max also turns NaN into
    // 0.
    left_ = std::max(0.0, left);
    right_ = std::max(0.0, right);
    for (GtkWidget* face : faces()) {
        if (!face) continue;
        gtk_widget_set_margin_start(face, pixels(left_));
        gtk_widget_set_margin_end(face, pixels(right_));
    }
}

void GtkTextField::setShowsLinkCursor(bool shows) {
    VELMORA_ASSERT_MAIN_THREAD("GtkTextField");
    // Set before the calls below, because each of them reads it.
    linkCursor_ = shows;
    gtk_widget_set_can_focus(box_, shows);
    updateCursor();
    // A link is not edited, so an editable field goes back to its label here and to its editor
    // when the link cursor is turned off.
    updateFace();
    updateLinkAccessibility();
}

// A link is a focus stop that a screen reader meets as a link named by its text.
void GtkTextField::updateLinkAccessibility() {
    AtkObject* object = gtk_widget_get_accessible(box_);
    if (!object) return;
    atk_object_set_role(object, linkCursor_ ? ATK_ROLE_LINK : ATK_ROLE_PANEL);
    // The temporary string from text() lives until the whole call has ended, so its c_str() stays
    // valid for it.
    atk_object_set_name(object, linkCursor_ ? text().c_str() : "");
}

// A link with the keyboard's focus (shown after keys, not clicks) is framed
// by a solid 2-pixel mark that stands out from the ground its text reads on.
int GtkTextField::onDrawFocusMark(GtkWidget* widget, cairo_t* cr, void* self) {
    auto* field = static_cast<GtkTextField*>(self);
    if (!field->linkCursor_ || !gtk_widget_has_visible_focus(widget)) return FALSE;
    const int width = gtk_widget_get_allocated_width(widget), height = gtk_widget_get_allocated_height(widget);
    // In a smaller box the mark's two sides would meet and cover the text.
    if (width < 4 || height < 4) return FALSE;
    // The stand-by grey has a luminance of about 0.03, so a field without a colour of its own gets
    // the near-black mark.
    const Color text = field->color_.value_or(Color{0.2, 0.2, 0.2, 1});
    setSourceColor(cr, focusMarkBesideText(text));
    cairo_set_line_width(cr, 2);
    // A stroke is centred on its path, so an inset of 1 keeps the 2-pixel line inside the box: 100
    // by 20 gives a path of 98 by 18.
    cairo_rectangle(cr, 1, 1, width - 2, height - 2);
    cairo_stroke(cr);
    return FALSE;
}

// The event box draws nothing of its own focus, so nothing else would draw
// the mark again when the focus comes or goes.
int GtkTextField::onFocusChange(GtkWidget* widget, GdkEvent*, void*) {
    gtk_widget_queue_draw(widget);
    return FALSE;
}

int GtkTextField::onLinkKey(GtkWidget*, GdkEvent* event, void* self) {
    auto* field = static_cast<GtkTextField*>(self);
    guint key = 0;
    if (!field->linkCursor_ || !gtk_widget_has_focus(field->box_) || !gdk_event_get_keyval(event, &key)) return FALSE;
    // Chords with these modifiers are left to shortcuts; Shift does not prevent activation.
    if (event->key.state & (GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK)) return FALSE;
    if (key != GDK_KEY_Return && key != GDK_KEY_KP_Enter && key != GDK_KEY_ISO_Enter && key != GDK_KEY_space &&
        key != GDK_KEY_KP_Space)
        return FALSE;
    const auto keep = field->weak_from_this().lock();  // the delegate may drop the field's owner
    if (field->delegate_) field->delegate_->textFieldClicked(*field);
    // The key counts as handled even without a delegate, so it does not travel on to the window.
    return TRUE;
}

void GtkTextField::setEditable(bool editable) {
    VELMORA_ASSERT_MAIN_THREAD("GtkTextField");
    // On a link this is just remembered; the editor appears once the link cursor is off.
    editable_ = editable;
    updateFace();
}

void GtkTextField::updateFace() {
    GtkWidget* wanted = editable_ && !linkCursor_ ? editor() : label_;
    if (wanted == shown_) return;
    // The label put aside while the editor shows takes what was typed once,
    // as the editor goes: a reader would hear each key as its new name.
    if (wanted == label_) gtk_label_set_text(GTK_LABEL(label_), editorText().c_str());
    // text() still reads the old face here, because shown_ has not changed yet. That also carries
    // the text from the entry to the text view when wrapping changes.
    if (wanted != label_) setEditorText(wanted, text());
    // The box holds a single child, so the old face must leave before the new one is added.
    gtk_container_remove(GTK_CONTAINER(box_), shown_);  // still held by the field
    gtk_container_add(GTK_CONTAINER(box_), wanted);
    gtk_widget_show(wanted);
    // Changed last: the text reads above depend on it naming the old face.
    shown_ = wanted;
}

std::vector<GtkWidget*> GtkTextField::accessibleWidgets() const {
    VELMORA_ASSERT_MAIN_THREAD("GtkTextField");
    std::vector<GtkWidget*> widgets;
    // A text entry leaves out the label, which is not the control being edited. Editors not made
    // yet are missing from the list, but editor() applies the accessibility itself when it makes
    // one.
    const bool editorsOnly = accessibility().role == AccessibleRole::TextEntry;
    for (GtkWidget* face : faces())
        if (face && !(editorsOnly && face == label_)) widgets.push_back(face);
    return widgets;
}

GtkWidget* GtkTextField::editor() {
    // A reference to the member, so assigning to it below fills textView_ or entry_, and the next
    // call returns the same widget.
    GtkWidget*& made = wraps_ ? textView_ : entry_;
    if (made) return made;
    if (wraps_) {
        made = gtk_text_view_new();
        gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(made), GTK_WRAP_WORD_CHAR);
        gtk_text_view_set_accepts_tab(GTK_TEXT_VIEW(made), FALSE);
        g_signal_connect(gtk_text_view_get_buffer(GTK_TEXT_VIEW(made)), "changed", G_CALLBACK(&GtkTextField::onEdited),
                         this);
    } else {
        made = gtk_entry_new();
        gtk_entry_set_has_frame(GTK_ENTRY(made), FALSE);
        // Lets the entry be as narrow as the field instead of asking for its default width.
        gtk_entry_set_width_chars(GTK_ENTRY(made), 0);
        g_signal_connect(made, "changed", G_CALLBACK(&GtkTextField::onEdited), this);
        // Return and Escape are reported from the entry alone; in the text view Return starts a
        // new line.
        g_signal_connect(made, "activate", G_CALLBACK(&GtkTextField::onActivate), this);
        g_signal_connect(made, "key-press-event", G_CALLBACK(&GtkTextField::onKey), this);
    }
    // The field's own reference lets the editor survive being taken out of the box by
    // updateFace().
    g_object_ref_sink(made);
    applyAccessibility(made, accessibility(), false);
    style_.attach(made);
    gtk_widget_set_halign(made, GTK_ALIGN_FILL);
    // Alignment and padding may have been set before this editor existed, so it catches up from
    // the stored values.
    gtk_widget_set_valign(made, centered_ ? GTK_ALIGN_CENTER : GTK_ALIGN_START);
    gtk_widget_set_margin_start(made, pixels(left_));
    gtk_widget_set_margin_end(made, pixels(right_));
    return made;
}

void GtkTextField::setEditorText(GtkWidget* editor, const std::string& text) {
    settingText_ = true;
    // Decided by the argument, not by shown_, because updateFace() fills an editor before putting
    // it in place.
    if (editor == entry_)
        gtk_entry_set_text(GTK_ENTRY(entry_), text.c_str());
    else
        gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(editor)), text.c_str(), -1);
    settingText_ = false;
}

std::string GtkTextField::editorText() const {
    // May be called only while an editor shows: with the label in place this would fall through to
    // textView_, which can be null. Both callers make sure of that.
    if (shown_ == entry_) return gtk_entry_get_text(GTK_ENTRY(entry_));
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(textView_));
    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(buffer, &start, &end);
    gchar* text = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
    std::string copy = text ? text : "";
    g_free(text);
    return copy;
}

void GtkTextField::onEdited(void*, void* self) {
    auto* field = static_cast<GtkTextField*>(self);
    // Skips changes made by setEditorText() and changes in an editor that is not in place.
    if (field->settingText_ || field->shown_ == field->label_) return;
    const auto keep = field->weak_from_this().lock();  // the delegate may drop the field's owner
    if (field->delegate_) field->delegate_->textFieldTextChanged(*field);
}

void GtkTextField::onActivate(GtkWidget*, void* self) {
    auto* field = static_cast<GtkTextField*>(self);
    if (field->shown_ != field->entry_) return;
    const auto keep = field->weak_from_this().lock();
    if (field->delegate_) field->delegate_->textFieldActivated(*field);
}

int GtkTextField::onKey(GtkWidget*, GdkEvent* event, void* self) {
    auto* field = static_cast<GtkTextField*>(self);
    guint key = 0;
    // Other keys return FALSE and so reach the entry, which does the actual typing.
    if (field->shown_ != field->entry_ || !gdk_event_get_keyval(event, &key) || key != GDK_KEY_Escape) return FALSE;
    const auto keep = field->weak_from_this().lock();
    if (field->delegate_) field->delegate_->textFieldCancelled(*field);
    // Escape ends here even without a delegate, so it does not also act on the window around the
    // field.
    return TRUE;
}

void GtkTextField::updateCursor() {
    GdkWindow* window = gtk_widget_get_window(box_);
    // Before the box is realized there is no window to carry a cursor; onRealize() calls this
    // again once there is.
    if (!window || !gtk_widget_get_realized(box_)) return;
    GdkCursor* cursor = linkCursor_ ? gdk_cursor_new_from_name(gdk_window_get_display(window), "pointer") : nullptr;
    // A null cursor makes the window use its parent's again.
    gdk_window_set_cursor(window, cursor);
    // The window holds its own reference to the cursor, so the one from its creation is released.
    if (cursor) g_object_unref(cursor);
}

void GtkTextField::onRealize(GtkWidget*, void* self) { static_cast<GtkTextField*>(self)->updateCursor(); }

Size GtkTextField::measure(std::optional<double> wrapWidth) const {
    VELMORA_ASSERT_MAIN_THREAD("GtkTextField");
    // A fresh layout is measured rather than the label's, so the ellipsis and the label's present
    // width do not affect the result. Padding is not included.
    PangoLayout* layout = gtk_widget_create_pango_layout(label_, text().c_str());
    PangoFontDescription* desc = pangoFont(font_);
    pango_layout_set_font_description(layout, desc);
    pango_font_description_free(desc);
    if (wrapWidth && std::isfinite(*wrapWidth)) {
        // Pango counts in fractions of a pixel: a wrap width of 100 at a scale of 1.5 is 150
        // pixels, times PANGO_SCALE. Without a finite width the lines are not wrapped.
        pango_layout_set_width(layout, pixels(*wrapWidth) * PANGO_SCALE);
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    }
    int w = 0, h = 0;
    pango_layout_get_pixel_size(layout, &w, &h);
    g_object_unref(layout);
    // Converted back, so a text 150 pixels wide at a scale of 1.5 is answered as 100.
    return {designLength(w), designLength(h)};
}

void GtkTextField::setHidden(bool hidden) {
    VELMORA_ASSERT_MAIN_THREAD("GtkTextField");
    // Hiding the box instead of the face lets updateFace() swap and show faces without the field
    // reappearing.
    gtk_widget_set_visible(box_, !hidden);
}

bool GtkTextField::isHidden() const {
    VELMORA_ASSERT_MAIN_THREAD("GtkTextField");
    return !gtk_widget_get_visible(box_);
}

int GtkTextField::onPress(GtkWidget*, GdkEvent* event, void* self) {
    auto* field = static_cast<GtkTextField*>(self);
    const auto keep = field->weak_from_this().lock();  // the delegate may drop the field's owner
    if (!field->linkCursor_) {
        // A press in the editor is the editor's; one on the shown text may be the owner's.
        const bool onText = gtk_get_event_widget(event) == field->box_ && field->shown_ == field->label_;
        // The delegate's answer decides whether the press is used up here or travels on to the
        // widgets around the field.
        return onText && field->delegate_ && field->delegate_->textFieldPressed(*field);
    }
    if (field->delegate_) field->delegate_->textFieldClicked(*field);
    // A press on a link is used up even when there is no delegate.
    return TRUE;
}

}  // namespace platform::ui::gtk
