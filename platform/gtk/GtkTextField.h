#pragma once
// A text field as a GtkLabel in a GtkEventBox: colour and font through the
// label's own CSS provider, padding as the label's margins, measurement with
// a Pango layout in the field's font. Gives the guarantees of TextField (see
// platform/ui/TextField.h); the pointing hand is the event box's cursor.
//
// An editable field shows, in place of the label, a frameless GtkEntry (one
// line) or a GtkTextView (wrapping), made when first needed, with the same
// style sheet, margins and alignment; text() and measure() read the editor
// then, and the label put aside takes the text as the editor goes (never a
// keystroke at a time: a reader would hear each as a new name). Text the
// field sets itself is never reported.
//
// A link (showsLinkCursor on) is a focus stop: the event box takes the
// keyboard focus, is met by a screen reader as a link named by the text, and
// Return, Enter or space on it reach the delegate as a click does. With the
// keyboard's focus it is framed by a solid mark that stands out from the
// ground its text reads on.
//
// It holds more than 40 methods because it implements the whole TextField
// interface (one override each) and GTK's callbacks for its three faces.

#include <array>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/MainThreadChecker.h"
#include "platform/gtk/GtkStyle.h"
#include "platform/gtk/GtkView.h"
#include "platform/ui/TextField.h"

typedef union _GdkEvent GdkEvent;

namespace platform::ui::gtk {

class GtkTextField : public TextField, public GtkView, public std::enable_shared_from_this<GtkTextField> {
public:
    GtkTextField();
    ~GtkTextField() override;

    void setDelegate(TextFieldDelegate* delegate) override {
        VELMORA_ASSERT_MAIN_THREAD("GtkTextField");
        delegate_ = delegate;
    }
    void setText(const std::string& text) override;
    std::string text() const override;
    void setTextColor(std::optional<Color> color) override;
    std::optional<Color> textColor() const override { return color_; }
    void setFont(const Font& font) override;
    Font font() const override { return font_; }
    void setWraps(bool wraps) override;
    bool wraps() const override { return wraps_; }
    void setVerticallyCentered(bool centered) override;
    bool isVerticallyCentered() const override { return centered_; }
    void setPadding(double left, double right) override;
    double leftPadding() const override { return left_; }
    double rightPadding() const override { return right_; }
    void setShowsLinkCursor(bool shows) override;
    bool showsLinkCursor() const override { return linkCursor_; }
    void setEditable(bool editable) override;
    bool isEditable() const override { return editable_; }
    Size measure(std::optional<double> wrapWidth) const override;
    void setHidden(bool hidden) override;
    bool isHidden() const override;

    GtkWidget* widget() const override { return box_; }
    // The label and the editors made so far: what is shown is what a screen
    // reader meets. Told as a text entry, only the editors: the label keeps
    // its text as its name.
    std::vector<GtkWidget*> accessibleWidgets() const override;
    // For tests that act on the real widgets.
    GtkWidget* nativeLabel() const { return label_; }
    // The entry or text view the user types into, or null while not editable.
    GtkWidget* nativeEditor() const { return shown_ == label_ ? nullptr : shown_; }

private:
    void updateLinkAccessibility();
    static int onDrawFocusMark(GtkWidget* widget, cairo_t* cr, void* self);
    static int onFocusChange(GtkWidget* widget, GdkEvent*, void*);
    static int onLinkKey(GtkWidget*, GdkEvent* event, void* self);
    void restyle();
    void updateCursor();
    // Puts the label or the editor the settings call for into the box.
    void updateFace();
    GtkWidget* editor();
    void setEditorText(GtkWidget* editor, const std::string& text);
    std::string editorText() const;
    // The label and the editors made so far (null where none).
    std::array<GtkWidget*, 3> faces() const { return {label_, entry_, textView_}; }
    static void onRealize(GtkWidget*, void* self);
    static int onPress(GtkWidget*, GdkEvent*, void* self);
    static void onEdited(void*, void* self);
    static void onActivate(GtkWidget*, void* self);
    static int onKey(GtkWidget*, GdkEvent*, void* self);

    GtkWidget* box_;
    GtkWidget* label_;
    GtkWidget* entry_ = nullptr;
    GtkWidget* textView_ = nullptr;
    GtkWidget* shown_;
    bool editable_ = false, settingText_ = false;
    WidgetStyle style_;
    TextFieldDelegate* delegate_ = nullptr;
    std::optional<Color> color_;
    Font font_;
    bool wraps_ = false, centered_ = false, linkCursor_ = false;
    double left_ = 0, right_ = 0;
};

}  // namespace platform::ui::gtk
