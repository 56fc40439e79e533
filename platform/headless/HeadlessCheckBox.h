#pragma once
// A check box without a screen: its state and look are plain state, and a
// test clicks it as the user would. Gives the guarantees of CheckBox (see
// platform/ui/CheckBox.h).

#include <memory>
#include <string>

#include "platform/base/MainThreadChecker.h"
#include "platform/ui/CheckBox.h"

namespace platform::ui::headless {

class HeadlessCheckBox : public CheckBox, public std::enable_shared_from_this<HeadlessCheckBox> {
public:
    void setDelegate(CheckBoxDelegate* delegate) override {
        VELMORA_ASSERT_MAIN_THREAD("HeadlessCheckBox");
        delegate_ = delegate;
    }
    void setTitle(const std::string& title) override {
        VELMORA_ASSERT_MAIN_THREAD("HeadlessCheckBox");
        title_ = title;
    }
    std::string title() const override { return title_; }
    void setOn(bool on) override {
        VELMORA_ASSERT_MAIN_THREAD("HeadlessCheckBox");
        on_ = on;
    }
    bool isOn() const override { return on_; }
    void setLook(CheckBoxLook look) override {
        VELMORA_ASSERT_MAIN_THREAD("HeadlessCheckBox");
        look_ = look;
    }
    CheckBoxLook look() const override { return look_; }
    void setFont(const Font& font) override {
        VELMORA_ASSERT_MAIN_THREAD("HeadlessCheckBox");
        font_ = font;
    }
    Font font() const override { return font_; }
    void setTitleColor(std::optional<Color> color) override {
        VELMORA_ASSERT_MAIN_THREAD("HeadlessCheckBox");
        titleColor_ = color;
    }
    std::optional<Color> titleColor() const override { return titleColor_; }
    void setEnabled(bool enabled) override {
        VELMORA_ASSERT_MAIN_THREAD("HeadlessCheckBox");
        enabled_ = enabled;
    }
    bool isEnabled() const override { return enabled_; }
    void setHidden(bool hidden) override {
        VELMORA_ASSERT_MAIN_THREAD("HeadlessCheckBox");
        hidden_ = hidden;
    }
    bool isHidden() const override { return hidden_; }

    // The user's side: a click turns the box over and reports it inside the
    // call; false (and nothing changes) when the box is hidden or disabled.
    bool click();

private:
    CheckBoxDelegate* delegate_ = nullptr;
    std::string title_;
    Font font_;
    std::optional<Color> titleColor_;
    CheckBoxLook look_ = CheckBoxLook::Check;
    bool on_ = false, enabled_ = true, hidden_ = false;
};

}  // namespace platform::ui::headless
