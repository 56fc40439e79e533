#pragma once
// A button as a GtkButton holding an image and a label side by side; the
// class is GtkUiButton, as GtkButton is GTK's own type. Its look (title
// colour, font, face) comes from one CSS provider on the button and its
// label, whose rules win over the theme's; pressed and hover states are read
// from the button's state flags. Gives the guarantees of Button (see
// platform/ui/Button.h).

#include <memory>
#include <optional>
#include <string>

#include "platform/base/MainThreadChecker.h"
#include "platform/gtk/GtkStyle.h"
#include "platform/gtk/GtkView.h"
#include "platform/ui/Button.h"

namespace platform::ui::gtk {

class GtkUiButton : public Button, public GtkView, public std::enable_shared_from_this<GtkUiButton> {
public:
    GtkUiButton();
    ~GtkUiButton() override;

    void setDelegate(ButtonDelegate* delegate) override {
        VELMORA_ASSERT_MAIN_THREAD("GtkUiButton");
        delegate_ = delegate;
    }
    void setTitle(const std::string& title) override;
    std::string title() const override { return title_; }
    void setImage(const Image& image) override;
    Image image() const override { return image_; }
    void setTitleColor(std::optional<Color> color) override;
    std::optional<Color> titleColor() const override { return titleColor_; }
    void setFont(const Font& font) override;
    Font font() const override { return font_; }
    void setFace(ButtonFace face) override;
    ButtonFace face() const override { return face_; }
    void setFaceColor(std::optional<Color> color) override;
    std::optional<Color> faceColor() const override { return faceColor_; }
    void setEnabled(bool enabled) override;
    bool isEnabled() const override;
    void setShowsFocusRing(bool shows) override;
    bool showsFocusRing() const override { return focusRing_; }
    void setTracksHover(bool tracks) override {
        VELMORA_ASSERT_MAIN_THREAD("GtkUiButton");
        tracksHover_ = tracks;
    }
    bool tracksHover() const override { return tracksHover_; }
    void setHorizontalPadding(double points) override;
    double horizontalPadding() const override { return padding_; }
    Size naturalSize() const override;
    Size titleSize() const override;
    void setHidden(bool hidden) override;
    bool isHidden() const override;
    void setImagePosition(ButtonImagePosition position) override;
    ButtonImagePosition imagePosition() const override { return imagePosition_; }
    void setAlignment(ButtonAlignment alignment) override;
    ButtonAlignment alignment() const override { return alignment_; }

    GtkWidget* widget() const override { return button_; }
    // For tests that act on the real widgets.
    GtkWidget* nativeLabel() const { return label_; }
    GtkWidget* nativeImage() const { return image_widget_; }

private:
    void restyle();
    static void onClicked(GtkWidget*, void* self);
    static void onStateFlagsChanged(GtkWidget*, int previous, void* self);

    GtkWidget* button_;
    GtkWidget* label_;
    GtkWidget* image_widget_;
    WidgetStyle style_;
    ButtonDelegate* delegate_ = nullptr;
    std::string title_;
    Image image_;
    std::optional<Color> titleColor_, faceColor_;
    Font font_;
    double padding_ = 12;
    ButtonFace face_ = ButtonFace::Bordered;
    ButtonImagePosition imagePosition_ = ButtonImagePosition::Left;
    ButtonAlignment alignment_ = ButtonAlignment::Center;
    bool focusRing_ = true, tracksHover_ = false;
    bool highlighted_ = false, hovered_ = false;
};

}  // namespace platform::ui::gtk
