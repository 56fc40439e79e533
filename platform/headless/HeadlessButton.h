#pragma once
// A button without a screen: what it shows is plain state, and a test
// presses it, holds it down or moves the pointer over it as the user would.
// Gives the guarantees of Button (see platform/ui/Button.h).
//
// naturalSize(): the title measured as HeadlessTextField measures text, plus
// 16 points of image when there is one, plus the face's padding (12 points a
// side bordered, the horizontal padding a side rounded, none borderless); height 1.25 × the font size
// rounded up plus 8 points.

#include <memory>
#include <optional>
#include <string>

#include "platform/base/MainThreadChecker.h"
#include "platform/ui/Button.h"

namespace platform::ui::headless {

class HeadlessButton : public Button, public std::enable_shared_from_this<HeadlessButton> {
public:
    void setDelegate(ButtonDelegate* delegate) override {
        VELMORA_ASSERT_MAIN_THREAD("HeadlessButton");
        delegate_ = delegate;
    }
    void setTitle(const std::string& title) override {
        VELMORA_ASSERT_MAIN_THREAD("HeadlessButton");
        title_ = title;
    }
    std::string title() const override { return title_; }
    void setImage(const Image& image) override {
        VELMORA_ASSERT_MAIN_THREAD("HeadlessButton");
        image_ = image;
    }
    Image image() const override { return image_; }
    void setTitleColor(std::optional<Color> color) override {
        VELMORA_ASSERT_MAIN_THREAD("HeadlessButton");
        titleColor_ = color;
    }
    std::optional<Color> titleColor() const override { return titleColor_; }
    void setFont(const Font& font) override {
        VELMORA_ASSERT_MAIN_THREAD("HeadlessButton");
        font_ = font;
    }
    Font font() const override { return font_; }
    void setFace(ButtonFace face) override {
        VELMORA_ASSERT_MAIN_THREAD("HeadlessButton");
        face_ = face;
    }
    ButtonFace face() const override { return face_; }
    void setFaceColor(std::optional<Color> color) override {
        VELMORA_ASSERT_MAIN_THREAD("HeadlessButton");
        faceColor_ = color;
    }
    std::optional<Color> faceColor() const override { return faceColor_; }
    void setEnabled(bool enabled) override {
        VELMORA_ASSERT_MAIN_THREAD("HeadlessButton");
        enabled_ = enabled;
    }
    bool isEnabled() const override { return enabled_; }
    void setShowsFocusRing(bool shows) override {
        VELMORA_ASSERT_MAIN_THREAD("HeadlessButton");
        focusRing_ = shows;
    }
    bool showsFocusRing() const override { return focusRing_; }
    void setTracksHover(bool tracks) override {
        VELMORA_ASSERT_MAIN_THREAD("HeadlessButton");
        tracksHover_ = tracks;
    }
    bool tracksHover() const override { return tracksHover_; }
    void setHorizontalPadding(double points) override {
        VELMORA_ASSERT_MAIN_THREAD("HeadlessButton");
        padding_ = points;
    }
    double horizontalPadding() const override { return padding_; }
    Size naturalSize() const override;
    Size titleSize() const override;
    void setHidden(bool hidden) override {
        VELMORA_ASSERT_MAIN_THREAD("HeadlessButton");
        hidden_ = hidden;
    }
    bool isHidden() const override { return hidden_; }
    void setImagePosition(ButtonImagePosition position) override {
        VELMORA_ASSERT_MAIN_THREAD("HeadlessButton");
        imagePosition_ = position;
    }
    ButtonImagePosition imagePosition() const override { return imagePosition_; }
    void setAlignment(ButtonAlignment alignment) override {
        VELMORA_ASSERT_MAIN_THREAD("HeadlessButton");
        alignment_ = alignment;
    }
    ButtonAlignment alignment() const override { return alignment_; }

    // The user's side; each answers false when the button took nothing
    // (hidden or disabled, or no hover tracking for hover()).
    bool press();              // down and up over the button: a click
    bool holdDown(bool down);  // down, or up outside the button (no click)
    bool hover(bool inside);

private:
    bool acts() const { return !hidden_ && enabled_; }

    ButtonDelegate* delegate_ = nullptr;
    std::string title_;
    Image image_;
    std::optional<Color> titleColor_, faceColor_;
    Font font_;
    double padding_ = 12;
    ButtonFace face_ = ButtonFace::Bordered;
    ButtonImagePosition imagePosition_ = ButtonImagePosition::Left;
    ButtonAlignment alignment_ = ButtonAlignment::Center;
    bool enabled_ = true, focusRing_ = true, tracksHover_ = false, hidden_ = false;
};

}  // namespace platform::ui::headless
