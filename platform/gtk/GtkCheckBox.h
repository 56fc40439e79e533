#pragma once
// A check box as a GtkCheckButton; in the disclosure look a frameless
// GtkToggleButton holding a pan arrow (right while off, down while on) and
// the title. The class is GtkUiCheckBox, beside GTK's own names. Gives the
// guarantees of CheckBox (see platform/ui/CheckBox.h): the "toggled" signal
// is reported only when the user made it (states the box sets itself are not).

#include <memory>
#include <string>

#include "platform/base/MainThreadChecker.h"
#include "platform/gtk/GtkStyle.h"
#include "platform/gtk/GtkView.h"
#include "platform/ui/CheckBox.h"

namespace platform::ui::gtk {

class GtkUiCheckBox : public CheckBox, public GtkView, public std::enable_shared_from_this<GtkUiCheckBox> {
public:
    GtkUiCheckBox();
    ~GtkUiCheckBox() override;

    void setDelegate(CheckBoxDelegate* delegate) override {
        VELMORA_ASSERT_MAIN_THREAD("GtkUiCheckBox");
        delegate_ = delegate;
    }
    void setTitle(const std::string& title) override;
    std::string title() const override { return title_; }
    void setOn(bool on) override;
    bool isOn() const override;
    void setLook(CheckBoxLook look) override;
    CheckBoxLook look() const override { return look_; }
    void setFont(const Font& font) override;
    Font font() const override { return font_; }
    void setTitleColor(std::optional<Color> color) override;
    std::optional<Color> titleColor() const override { return titleColor_; }
    void setEnabled(bool enabled) override;
    bool isEnabled() const override;
    void setHidden(bool hidden) override;
    bool isHidden() const override;

    // The box's widget: the event box that holds the check or toggle button.
    GtkWidget* widget() const override { return box_; }
    // For tests that act on the real widgets: the button the user clicks.
    GtkWidget* nativeButton() const { return button_; }
    GtkWidget* nativeArrow() const { return arrow_; }

private:
    // Makes the button the look calls for, keeping title, state and sensitivity.
    void rebuild();
    void updateArrow();
    void restyle();
    // Gives back the references held on the inner widgets.
    void releaseInner();
    static void onToggled(GtkWidget*, void* self);

    GtkWidget* box_;
    GtkWidget* button_ = nullptr;
    GtkWidget* label_ = nullptr;
    GtkWidget* arrow_ = nullptr;
    WidgetStyle style_;
    CheckBoxDelegate* delegate_ = nullptr;
    std::string title_;
    Font font_;
    std::optional<Color> titleColor_;
    CheckBoxLook look_ = CheckBoxLook::Check;
    bool settingState_ = false;
};

}  // namespace platform::ui::gtk
