#pragma once
// A two-state control the user turns on and off: a check box with its title
// beside it, or, in the disclosure look, a triangle that points right while
// off and down while on (with the title beside it), as the control that
// opens and closes a part of a window.
//
// Guarantees:
// - Main thread only. The delegate is never retained; checkBoxToggled()
//   arrives once for each change the user makes (a click, the space key),
//   from the toolkit's event handling on the main loop, after isOn() holds
//   the new state. setOn() and every other call made on the box never
//   report a change.
// - A disabled or hidden box takes no input and reports nothing.
// - The box may be dropped inside its own delegate call.

#include <optional>
#include <string>

#include "platform/ui/Drawing.h"
#include "platform/ui/View.h"

namespace platform::ui {

class CheckBox;

class CheckBoxDelegate {
public:
    virtual ~CheckBoxDelegate() = default;
    virtual void checkBoxToggled(CheckBox&) {}
};

enum class CheckBoxLook { Check, Disclosure };

class CheckBox : public View {
public:
    virtual void setDelegate(CheckBoxDelegate* delegate) = 0;
    virtual void setTitle(const std::string& title) = 0;
    virtual std::string title() const = 0;
    // Off after creation.
    virtual void setOn(bool on) = 0;
    virtual bool isOn() const = 0;
    // Check after creation.
    virtual void setLook(CheckBoxLook look) = 0;
    virtual CheckBoxLook look() const = 0;
    virtual void setFont(const Font& font) = 0;
    virtual Font font() const = 0;
    // The title's colour; none (after creation) for the theme's. A view
    // that paints its own ground gives the colour that reads on it, which a
    // dark or high-contrast theme does not change; a disabled box dims it.
    virtual void setTitleColor(std::optional<Color> color) = 0;
    virtual std::optional<Color> titleColor() const = 0;
    virtual void setEnabled(bool enabled) = 0;
    virtual bool isEnabled() const = 0;

    virtual void setHidden(bool hidden) = 0;
    virtual bool isHidden() const = 0;
};

}  // namespace platform::ui
