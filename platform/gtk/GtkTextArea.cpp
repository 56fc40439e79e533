/*
 * Shows multi-line text in a scrolled GtkTextView and holds it to a limit counted in bytes. Text
 * from the program is normalised whole in setText(), while text from the user is cut in
 * onInsertText() before it enters the buffer, after which onChanged() tells the delegate.
 * settingText_ marks the program's own changes, and both handlers ignore the buffer's signals
 * while it is set. The setters for colour, font and border store their value and let restyle()
 * write the whole sheet again.
 */
#include "platform/gtk/GtkTextArea.h"

#include <gtk/gtk.h>

#include "platform/base/MainThreadChecker.h"

namespace platform::ui::gtk {

GtkTextArea::GtkTextArea() {
    scroller_ = gtk_scrolled_window_new(nullptr, nullptr);
    g_object_ref_sink(scroller_);
    // Sideways scrolling is off, which relies on the wrap mode below breaking inside a word that
    // is wider than the view.
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller_), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scroller_), GTK_SHADOW_IN);
    view_ = gtk_text_view_new();
    buffer_ = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view_));
    gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(view_), GTK_WRAP_WORD_CHAR);
    // Tab moves the focus on instead of entering a tab character.
    gtk_text_view_set_accepts_tab(GTK_TEXT_VIEW(view_), FALSE);
    gtk_text_view_set_left_margin(GTK_TEXT_VIEW(view_), 4);
    gtk_text_view_set_right_margin(GTK_TEXT_VIEW(view_), 4);
    gtk_text_view_set_top_margin(GTK_TEXT_VIEW(view_), 2);
    gtk_container_add(GTK_CONTAINER(scroller_), view_);
    // Held too: closing a window destroys what it holds, and the buffer with its view.
    g_object_ref(view_);
    g_object_ref(buffer_);
    style_.attach(view_);
    // A new GtkTextView is editable, so this brings it in line with the initial editable_.
    setEditable(false);
    restyle();
    g_signal_connect(buffer_, "insert-text", G_CALLBACK(&GtkTextArea::onInsertText), this);
    g_signal_connect(buffer_, "changed", G_CALLBACK(&GtkTextArea::onChanged), this);
    showOnlyOnRequest(scroller_);
}

GtkTextArea::~GtkTextArea() {
    // The buffer is still valid here even if a closed window has destroyed the view, because the
    // constructor took a reference to it.
    g_signal_handlers_disconnect_by_data(buffer_, this);
    detachAndRelease(scroller_);
    g_object_unref(view_);
    g_object_unref(buffer_);
}

void GtkTextArea::setText(const std::string& text) {
    VELMORA_ASSERT_MAIN_THREAD("GtkTextArea");
    const std::string shown = normalizedText(text, maximum_);
    // The buffer emits its signals before gtk_text_buffer_set_text() returns, so the flag need
    // only span this call.
    settingText_ = true;
    gtk_text_buffer_set_text(buffer_, shown.c_str(), static_cast<int>(shown.size()));
    settingText_ = false;
}

std::string GtkTextArea::bufferText() const {
    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(buffer_, &start, &end);
    // The returned string belongs to the caller, hence the copy and the g_free().
    gchar* text = gtk_text_buffer_get_text(buffer_, &start, &end, FALSE);
    std::string copy = text ? text : "";
    g_free(text);
    return copy;
}

std::string GtkTextArea::text() const {
    VELMORA_ASSERT_MAIN_THREAD("GtkTextArea");
    return normalizedText(bufferText(), maximum_);
}

void GtkTextArea::setEditable(bool editable) {
    VELMORA_ASSERT_MAIN_THREAD("GtkTextArea");
    editable_ = editable;
    gtk_text_view_set_editable(GTK_TEXT_VIEW(view_), editable);
    gtk_text_view_set_cursor_visible(GTK_TEXT_VIEW(view_), editable);
    gtk_widget_set_can_focus(view_, TRUE);  // a read-only text may still be selected and copied
}

void GtkTextArea::setBordered(bool bordered) {
    VELMORA_ASSERT_MAIN_THREAD("GtkTextArea");
    bordered_ = bordered;
    gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scroller_), bordered ? GTK_SHADOW_IN : GTK_SHADOW_NONE);
    restyle();
}

void GtkTextArea::setTextColor(std::optional<Color> color) {
    VELMORA_ASSERT_MAIN_THREAD("GtkTextArea");
    color_ = color;
    restyle();
}

void GtkTextArea::setFont(const Font& font) {
    VELMORA_ASSERT_MAIN_THREAD("GtkTextArea");
    font_ = font;
    restyle();
}

void GtkTextArea::restyle() {
    std::string look = cssFont(font_);
    if (color_) look += " color: " + cssColor(*color_) + ";";
    // Without a border the text lies on the window's own background.
    const std::string background =
        bordered_ ? "" : " textview, textview text { background-color: transparent; background-image: none; }";
    // load() replaces all earlier rules, so font, colour and background are given together each
    // time; without a colour the theme's applies again.
    style_.load("textview { " + look + " }" + background);
}

void GtkTextArea::setMaximumLength(size_t bytes) {
    VELMORA_ASSERT_MAIN_THREAD("GtkTextArea");
    maximum_ = bytes;
    const std::string now = bufferText();
    // A text within the new limit is left untouched, which keeps the cursor and selection. A cut
    // goes through setText(), so the delegate is not told of it.
    if (now.size() > maximum_) setText(now);
}

void GtkTextArea::setHidden(bool hidden) {
    VELMORA_ASSERT_MAIN_THREAD("GtkTextArea");
    gtk_widget_set_visible(scroller_, !hidden);
}

bool GtkTextArea::isHidden() const {
    VELMORA_ASSERT_MAIN_THREAD("GtkTextArea");
    return !gtk_widget_get_visible(scroller_);
}

// Typing and pasting: what would pass the limit is cut to the whole
// characters that fit, and inserted in place of the original.
void GtkTextArea::onInsertText(GtkTextBuffer* buffer, GtkTextIter* at, char* text, int length, void* self) {
    auto* area = static_cast<GtkTextArea*>(self);
    if (area->settingText_ || length < 0) return;
    const std::string inserted(text, static_cast<size_t>(length));
    const size_t used = area->bufferText().size();
    // Counted in bytes: a limit of 10 with 8 used leaves 2. The comparison keeps the unsigned
    // subtraction from wrapping when the buffer is already over the limit.
    const size_t room = area->maximum_ > used ? area->maximum_ - used : 0;
    const std::string fitting = normalizedText(inserted, room);
    // Text that fits unchanged is left to the buffer's own insertion.
    if (fitting == inserted) return;
    // Keeps the default handler from inserting the original text as well.
    g_signal_stop_emission_by_name(buffer, "insert-text");
    if (fitting.empty()) {
        gtk_widget_error_bell(area->view_);
        return;
    }
    // The insertion below emits "insert-text" again and would re-enter this handler. It also
    // leaves the iterator valid, as the interrupted emission requires, and still emits "changed",
    // so the delegate hears of the shortened text.
    g_signal_handlers_block_by_func(buffer, reinterpret_cast<gpointer>(&GtkTextArea::onInsertText), self);
    gtk_text_buffer_insert(buffer, at, fitting.c_str(), static_cast<int>(fitting.size()));
    g_signal_handlers_unblock_by_func(buffer, reinterpret_cast<gpointer>(&GtkTextArea::onInsertText), self);
}

void GtkTextArea::onChanged(GtkTextBuffer*, void* self) {
    auto* area = static_cast<GtkTextArea*>(self);
    if (area->settingText_) return;
    const auto keep = area->weak_from_this().lock();  // the delegate may drop the area's owner
    if (area->delegate_) area->delegate_->textAreaTextChanged(*area);
}

}  // namespace platform::ui::gtk
