#pragma once
// A text area without a screen: its text and look are plain state, and a
// test types into it as the user would. Gives the guarantees of TextArea
// (see platform/ui/TextArea.h).

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/MainThreadChecker.h"
#include "platform/ui/TextArea.h"

namespace platform::ui::headless {

class HeadlessTextArea : public TextArea, public std::enable_shared_from_this<HeadlessTextArea> {
public:
    void setDelegate(TextAreaDelegate* delegate) override {
        VELMORA_ASSERT_MAIN_THREAD("HeadlessTextArea");
        delegate_ = delegate;
    }
    void setText(const std::string& text) override {
        VELMORA_ASSERT_MAIN_THREAD("HeadlessTextArea");
        text_ = normalizedText(text, maximum_);
    }
    std::string text() const override { return text_; }
    void setEditable(bool editable) override {
        VELMORA_ASSERT_MAIN_THREAD("HeadlessTextArea");
        editable_ = editable;
    }
    bool isEditable() const override { return editable_; }
    void setBordered(bool bordered) override {
        VELMORA_ASSERT_MAIN_THREAD("HeadlessTextArea");
        bordered_ = bordered;
    }
    bool isBordered() const override { return bordered_; }
    void setTextColor(std::optional<Color> color) override {
        VELMORA_ASSERT_MAIN_THREAD("HeadlessTextArea");
        color_ = color;
    }
    std::optional<Color> textColor() const override { return color_; }
    void setFont(const Font& font) override {
        VELMORA_ASSERT_MAIN_THREAD("HeadlessTextArea");
        font_ = font;
    }
    Font font() const override { return font_; }
    void setMaximumLength(size_t bytes) override;
    size_t maximumLength() const override { return maximum_; }
    void setHidden(bool hidden) override {
        VELMORA_ASSERT_MAIN_THREAD("HeadlessTextArea");
        hidden_ = hidden;
    }
    bool isHidden() const override { return hidden_; }

    // The user's side. Typing TEXT at the end, one character (code point) at
    // a time, each a change reported inside the call ("\n" or Return a new
    // line); characters past the limit are refused unreported. Pasting TEXT
    // at the end as one change, cut to the limit. Both answer false when the
    // area takes no keys (read-only or hidden); typing stops when the
    // delegate takes that away.
    bool type(const std::string& text);
    bool paste(const std::string& text);
    // The backspace key at the end: one change when there was a character.
    bool deleteBackward();

private:
    bool takesKeys() const { return editable_ && !hidden_; }
    // Appends ADDITION as far as the limit allows; true when the text changed.
    bool append(const std::string& addition);

    TextAreaDelegate* delegate_ = nullptr;
    std::string text_;
    std::optional<Color> color_;
    Font font_;
    size_t maximum_ = kDefaultMaximumLength;
    bool editable_ = false, bordered_ = true, hidden_ = false;
};

}  // namespace platform::ui::headless
