#pragma once
// An alert as the desktop layer describes it: a message, an informative text
// and its buttons, left to right in the order added. A back end shows it as a
// sheet on a window (Window::beginSheet) or application-modal
// (Backend::runModalAlert); either way the answer is the chosen button's
// return code: the first button added answers 1000, the second 1001, and so on.

#include <optional>
#include <string>
#include <vector>

namespace platform::ui {

enum class AlertStyle { Warning, Informational, Critical };

constexpr int kAlertFirstButtonReturn = 1000;
constexpr int kAlertSecondButtonReturn = 1001;
constexpr int kAlertThirdButtonReturn = 1002;

struct Alert {
    std::string messageText;
    std::string informativeText;
    AlertStyle style = AlertStyle::Warning;
    std::vector<std::string> buttons;  // none given: one "OK" button
    // The title of the alert's own window when it shows application-modal
    // ("" for none; a sheet has no title of its own).
    std::string windowTitle;

    Alert& addButtonWithTitle(std::string title) {
        buttons.push_back(std::move(title));
        return *this;
    }
    // The buttons a back end shows: BUTTONS, or "OK" alone when it is empty.
    std::vector<std::string> effectiveButtons() const {
        return buttons.empty() ? std::vector<std::string>{"OK"} : buttons;
    }
    // What a dismissal without a button (Escape, the dialog's close box)
    // answers, when set to one of the buttons' codes; see dismissReturnCode().
    std::optional<int> dismissalCode;

    // The code a dismissal without a button answers: dismissalCode when it
    // names a button, else the button titled "Cancel" when there is one, else
    // the last button.
    int dismissReturnCode() const {
        const auto b = effectiveButtons();
        if (dismissalCode && *dismissalCode >= kAlertFirstButtonReturn &&
            *dismissalCode < kAlertFirstButtonReturn + static_cast<int>(b.size()))
            return *dismissalCode;
        for (size_t i = 0; i < b.size(); ++i)
            if (b[i] == "Cancel") return kAlertFirstButtonReturn + static_cast<int>(i);
        return kAlertFirstButtonReturn + static_cast<int>(b.size()) - 1;
    }
    // RESPONSE when it is one of the buttons' codes, else the dismissal's code.
    int returnCodeFor(int response) const {
        const int count = static_cast<int>(effectiveButtons().size());
        const bool isButton = response >= kAlertFirstButtonReturn && response < kAlertFirstButtonReturn + count;
        return isButton ? response : dismissReturnCode();
    }
};

}  // namespace platform::ui
