#pragma once
// What a screen reader is told of a view: its role (a push button, a check
// box, a drawing area ...), its name, a longer description, a tooltip and,
// for a check box, whether it is checked. Set through
// Backend::setAccessibility(); the view keeps what was set (accessibility()),
// and the GTK back end hands it to the toolkit's accessible object, which
// the desktop's accessibility bus (AT-SPI) reads.
//
// Guarantees:
// - Main thread only. Setting it again replaces every part: an empty name,
//   description or tooltip leaves the toolkit's own; role Default leaves the
//   toolkit's own role.
// - checked is shown only with role CheckBox; a change of it is announced.
// - A view with role Alert is announced with its name as it shows, and again
//   when given a new name while shown.

#include <optional>
#include <string>

namespace platform::ui {

enum class AccessibleRole {
    Default,
    PushButton,
    CheckBox,
    DrawingArea,
    TextEntry,
    Label,
    List,
    ListItem,
    Link,
    Alert,
    Menu,
    MenuItem
};

struct Accessibility {
    AccessibleRole role = AccessibleRole::Default;
    std::string name, description, tooltip;
    std::optional<bool> checked;
    bool operator==(const Accessibility&) const = default;
};

}  // namespace platform::ui
