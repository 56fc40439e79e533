#pragma once
// A view that shows a text: one line (truncated at its end with an ellipsis
// when it does not fit) or wrapped over as many lines as the view's height
// holds, in a colour and font, with padding on its left and right, at the
// top of the view or centred in its height. It can stand for a link: the
// pointing hand shows over it and a press reaches the delegate. It can be
// made editable: the user then types into it in the same colour, font and
// padding (one line, or wrapped as above), and each change reaches the
// delegate.
//
// Guarantees:
// - Main thread only. The delegate is never retained; textFieldClicked()
//   arrives from the toolkit's event handling, never inside a call made on
//   the field, and only while showsLinkCursor() is on.
// - textFieldTextChanged() arrives once for each change of the text the
//   user makes in an editable field, on the main loop from the toolkit's
//   event handling, after text() holds the new text. setText() and the
//   other calls made on the field never report a change.
// - While showsLinkCursor() is on, an editable field behaves as a link: a
//   press reaches the delegate and does not start editing. A link is a
//   focus stop, a screen reader meets it as a link named by its text, and
//   Return, Enter or space on it reach the delegate as a click does
//   (textFieldClicked()).
// - textFieldPressed() arrives, the same way, for a press on a field that
//   only shows its text (neither a link nor editable); a delegate that
//   answers true takes the press, else it goes on to what holds the field.
// - textFieldActivated() and textFieldCancelled() arrive for Return and
//   Escape in an editable one-line field, the same way; the text stays as
//   typed (the delegate decides what to keep).
// - measure() answers the size the text needs in the current font (without
//   padding): one line, or wrapped at WRAP_WIDTH when given. It does not
//   depend on the view's frame or visibility.
// - The field may be dropped inside its own delegate call.

#include <optional>
#include <string>

#include "platform/ui/Drawing.h"
#include "platform/ui/View.h"

namespace platform::ui {

class TextField;

class TextFieldDelegate {
public:
    virtual ~TextFieldDelegate() = default;
    virtual void textFieldClicked(TextField&) {}
    virtual bool textFieldPressed(TextField&) { return false; }
    virtual void textFieldTextChanged(TextField&) {}
    // The user ended a one-line edit with Return (activated) or Escape
    // (cancelled); only while the field is editable.
    virtual void textFieldActivated(TextField&) {}
    virtual void textFieldCancelled(TextField&) {}
};

class TextField : public View {
public:
    virtual void setDelegate(TextFieldDelegate* delegate) = 0;
    virtual void setText(const std::string& text) = 0;
    virtual std::string text() const = 0;
    // NONE: the theme's text colour.
    virtual void setTextColor(std::optional<Color> color) = 0;
    virtual std::optional<Color> textColor() const = 0;
    virtual void setFont(const Font& font) = 0;
    virtual Font font() const = 0;
    virtual void setWraps(bool wraps) = 0;
    virtual bool wraps() const = 0;
    virtual void setVerticallyCentered(bool centered) = 0;
    virtual bool isVerticallyCentered() const = 0;
    virtual void setPadding(double left, double right) = 0;
    virtual double leftPadding() const = 0;
    virtual double rightPadding() const = 0;
    virtual void setShowsLinkCursor(bool shows) = 0;
    virtual bool showsLinkCursor() const = 0;
    // Off after creation: the field only shows its text.
    virtual void setEditable(bool editable) = 0;
    virtual bool isEditable() const = 0;

    virtual Size measure(std::optional<double> wrapWidth = std::nullopt) const = 0;

    virtual void setHidden(bool hidden) = 0;
    virtual bool isHidden() const = 0;
};

}  // namespace platform::ui
