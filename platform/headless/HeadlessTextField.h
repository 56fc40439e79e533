#pragma once
// A text field without a screen: its text and look are plain state, and a
// test clicks it and types into it as the user would. Gives the guarantees of TextField (see
// platform/ui/TextField.h).
//
// Text is measured without fonts, the same on every machine: each character
// (code point) is 0.6 × the font size wide, a line is 1.25 × the size high
// (rounded up), and wrapping breaks at the last space that fits (inside a
// word when none does).

#include <memory>
#include <optional>
#include <string>

#include "platform/base/MainThreadChecker.h"
#include "platform/ui/TextField.h"

namespace platform::ui::headless {

class HeadlessTextField : public TextField, public std::enable_shared_from_this<HeadlessTextField> {
public:
    void setDelegate(TextFieldDelegate* delegate) override {
        VELMORA_ASSERT_MAIN_THREAD("HeadlessTextField");
        delegate_ = delegate;
    }
    void setText(const std::string& text) override {
        VELMORA_ASSERT_MAIN_THREAD("HeadlessTextField");
        text_ = text;
    }
    std::string text() const override { return text_; }
    void setTextColor(std::optional<Color> color) override {
        VELMORA_ASSERT_MAIN_THREAD("HeadlessTextField");
        color_ = color;
    }
    std::optional<Color> textColor() const override { return color_; }
    void setFont(const Font& font) override {
        VELMORA_ASSERT_MAIN_THREAD("HeadlessTextField");
        font_ = font;
    }
    Font font() const override { return font_; }
    void setWraps(bool wraps) override {
        VELMORA_ASSERT_MAIN_THREAD("HeadlessTextField");
        wraps_ = wraps;
    }
    bool wraps() const override { return wraps_; }
    void setVerticallyCentered(bool centered) override {
        VELMORA_ASSERT_MAIN_THREAD("HeadlessTextField");
        centered_ = centered;
    }
    bool isVerticallyCentered() const override { return centered_; }
    void setPadding(double left, double right) override {
        VELMORA_ASSERT_MAIN_THREAD("HeadlessTextField");
        left_ = left;
        right_ = right;
    }
    double leftPadding() const override { return left_; }
    double rightPadding() const override { return right_; }
    void setShowsLinkCursor(bool shows) override {
        VELMORA_ASSERT_MAIN_THREAD("HeadlessTextField");
        linkCursor_ = shows;
    }
    bool showsLinkCursor() const override { return linkCursor_; }
    void setEditable(bool editable) override {
        VELMORA_ASSERT_MAIN_THREAD("HeadlessTextField");
        editable_ = editable;
    }
    bool isEditable() const override { return editable_; }
    Size measure(std::optional<double> wrapWidth) const override;
    void setHidden(bool hidden) override {
        VELMORA_ASSERT_MAIN_THREAD("HeadlessTextField");
        hidden_ = hidden;
    }
    bool isHidden() const override { return hidden_; }

    // The user's side: a press on the field; true when it reached a link's
    // delegate or the delegate took a press on the shown text.
    bool click();
    // Typing TEXT at the end of the field, one character (code point) at a
    // time, each a change reported to the delegate inside the call. Only a
    // shown, editable field that is not a link takes keys; false otherwise.
    // Typing stops when the delegate takes that away.
    bool type(const std::string& text);
    // The backspace key at the end of the text: one change when there was
    // a character to erase; false otherwise or when keys are not taken.
    bool deleteBackward();
    // Return and Escape in a one-line field that takes keys; false otherwise.
    bool pressReturn();
    bool pressEscape();

private:
    bool takesKeys() const { return editable_ && !hidden_ && !linkCursor_; }
    void reportChange();

    TextFieldDelegate* delegate_ = nullptr;
    std::string text_;
    std::optional<Color> color_;
    Font font_;
    bool wraps_ = false, centered_ = false, linkCursor_ = false, hidden_ = false, editable_ = false;
    double left_ = 0, right_ = 0;
};

}  // namespace platform::ui::headless
