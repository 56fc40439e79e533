#pragma once
// A text of several lines in a framed area that scrolls when the text does
// not fit: read-only (an explanation the user may select and copy) or
// editable (comments the user writes). Lines wrap at word boundaries (inside
// a word longer than the area). In an editable area Return starts a new line
// and never ends the window's input; Tab moves the focus on.
//
// Guarantees:
// - Main thread only. The delegate is never retained; textAreaTextChanged()
//   arrives once for each change of the text the user makes, from the
//   toolkit's event handling on the main loop, after text() holds the new
//   text. setText() and every other call made on the area never report one.
// - text() is valid UTF-8 with "\n" between lines, and never longer than
//   maximumLength() bytes: input that would pass the limit is cut at the last
//   whole character that fits (setText() too).
// - A read-only or hidden area takes no typing.
// - The area may be dropped inside its own delegate call.

#include <cstddef>
#include <optional>
#include <string>

#include "platform/ui/Drawing.h"
#include "platform/ui/View.h"

namespace platform::ui {

class TextArea;

class TextAreaDelegate {
public:
    virtual ~TextAreaDelegate() = default;
    virtual void textAreaTextChanged(TextArea&) {}
};

class TextArea : public View {
public:
    static constexpr size_t kDefaultMaximumLength = 64 * 1024;

    virtual void setDelegate(TextAreaDelegate* delegate) = 0;
    virtual void setText(const std::string& text) = 0;
    virtual std::string text() const = 0;
    // Off after creation: the area only shows its text.
    virtual void setEditable(bool editable) = 0;
    virtual bool isEditable() const = 0;
    // On after creation: a frame around the area (off: the text alone, on
    // the window's background, as an explanation reads).
    virtual void setBordered(bool bordered) = 0;
    virtual bool isBordered() const = 0;
    // NONE: the theme's text colour.
    virtual void setTextColor(std::optional<Color> color) = 0;
    virtual std::optional<Color> textColor() const = 0;
    virtual void setFont(const Font& font) = 0;
    virtual Font font() const = 0;
    // In bytes; kDefaultMaximumLength after creation. A shorter limit cuts
    // the text now.
    virtual void setMaximumLength(size_t bytes) = 0;
    virtual size_t maximumLength() const = 0;

    virtual void setHidden(bool hidden) = 0;
    virtual bool isHidden() const = 0;

    // TEXT as an area holds it: invalid UTF-8 sequences dropped, "\r\n"
    // and "\r" made "\n", NUL dropped, cut at the last whole character
    // within MAXIMUM bytes. Both back ends pass every text through it.
    static std::string normalizedText(const std::string& text, size_t maximum);
};

}  // namespace platform::ui
