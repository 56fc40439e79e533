#pragma once
// The crash report dialog: it tells the user that the program quit
// unexpectedly and asks whether the reports waiting on this computer may be
// sent, with the reporter's name and e-mail (optional), comments in an area
// that opens and closes, and "Remember my choice". Its answer goes to the
// delegate; what is done with the dumps is the approval flow's
// (KXCrashReportApprovalFlow.h).
//
// Guarantees:
// - Main thread only. The window and its views are made by the installed UI
//   back end when the controller is made.
// - The delegate is never retained. Exactly one of its two calls follows a
//   press of "Send" or "Don't Send", after the window has closed and the
//   controller's values hold what the user gave; nothing else calls it.
//   Closing the window with its close box answers nothing: the dumps stay
//   as they are, and showWindow() opens the dialog again.
// - The values handed on are bounded and safe to put into a report: name and
//   e-mail one line of at most kMaxLineLength bytes, the comments at most
//   kMaxCommentsLength bytes with "\n" between lines; valid UTF-8 without
//   control characters and without the upload's multipart boundary.
// - The controller may be dropped inside its delegate's calls only through
//   platform::deleteSoon (its views are still on the stack).

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/MainThreadChecker.h"
#include "platform/ui/Button.h"
#include "platform/ui/CheckBox.h"
#include "platform/ui/ColorView.h"
#include "platform/ui/TextArea.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"

class CrashDumpUIController;

class CrashDumpUIControllerDelegate {
public:
    virtual ~CrashDumpUIControllerDelegate() = default;
    virtual void userSubmittedCrashDumps(CrashDumpUIController&, bool rememberChoice) = 0;
    virtual void userCanceledCrashDumps(CrashDumpUIController&, bool rememberChoice) = 0;
};

class CrashDumpUIController : public platform::ui::ButtonDelegate, public platform::ui::CheckBoxDelegate {
public:
    static constexpr size_t kMaxLineLength = 256;
    static constexpr size_t kMaxCommentsLength = 16 * 1024;
    // How far the window shrinks without the name and e-mail rows, and how
    // far it grows when the comments open.
    static constexpr int kUserDetailsHeight = 50;
    static constexpr int kCommentsHeight = 105;

    CrashDumpUIController();
    ~CrashDumpUIController() override;
    CrashDumpUIController(const CrashDumpUIController&) = delete;
    CrashDumpUIController& operator=(const CrashDumpUIController&) = delete;

    void setDelegate(CrashDumpUIControllerDelegate* delegate) {
        VELMORA_ASSERT_MAIN_THREAD("CrashDumpUIController");
        delegate_ = delegate;
    }
    CrashDumpUIControllerDelegate* delegate() const { return delegate_; }

    // Shows the window in front (a closed one is made anew with the texts it had).
    void showWindow();
    void close();
    // Empties the name, e-mail and comments fields.
    void clearFields();

    // Lays the window out again without (or with) the name and e-mail rows.
    void setShowUserDetails(bool show);
    bool showUserDetails() const { return showUserDetails_; }
    // Opens or closes the comments area, as the disclosure button does.
    void setShowComments(bool show);
    bool showComments() const { return showComments_; }

    // What the dialog took from its fields at the last "Send" ("" at first),
    // and the comments (none until then).
    const std::string& userName() const { return userName_; }
    const std::string& userEmail() const { return userEmail_; }
    const std::optional<std::string>& descriptionText() const { return descriptionText_; }

    // The actions of the two buttons.
    void submitReport();
    void cancelReport();

    // The window and its controls, as the user sees them.
    platform::ui::Window* window() const { return window_.get(); }
    platform::ui::TextField& nameTextField() const { return *nameTextField_; }
    platform::ui::TextField& emailTextField() const { return *emailTextField_; }
    platform::ui::TextArea& descriptionTextField() const { return *descriptionTextField_; }
    platform::ui::TextArea& introductionText() const { return *introductionText_; }
    platform::ui::CheckBox& disclosureButton() const { return *disclosureButton_; }
    platform::ui::CheckBox& rememberChoice() const { return *rememberChoice_; }
    platform::ui::Button& cancelButton() const { return *cancelButton_; }
    platform::ui::Button& submitButton() const { return *submitButton_; }

    // One line as it may go into a report: controls and the upload's
    // boundary dropped, at most kMaxLineLength bytes of valid UTF-8.
    static std::string reportLine(const std::string& text);
    // Comments as they may go into a report: the same, keeping line breaks
    // and tabs, at most kMaxCommentsLength bytes.
    static std::string reportText(const std::string& text);

    // platform::ui::ButtonDelegate, CheckBoxDelegate
    void buttonClicked(platform::ui::Button& button) override;
    void checkBoxToggled(platform::ui::CheckBox& box) override;

private:
    void loadWindow();
    // Places every view for the current rows and sets the window's height,
    // keeping its top edge.
    void layout();
    int contentHeight() const;
    std::shared_ptr<platform::ui::TextField> makeLabel(const std::string& text, int weight = 400);
    std::shared_ptr<platform::ui::TextField> makeEntry();
    void closeWindow();

    CrashDumpUIControllerDelegate* delegate_ = nullptr;
    std::shared_ptr<platform::ui::Window> window_;
    std::shared_ptr<platform::ui::ColorView> content_;
    std::shared_ptr<platform::ui::TextField> heading_, nameTextFieldTitle_, emailTextFieldTitle_,
        commentsTextFieldTitle_;
    std::shared_ptr<platform::ui::TextField> nameTextField_, emailTextField_;
    std::shared_ptr<platform::ui::ColorView> nameFrame_, emailFrame_, nameFill_, emailFill_;
    std::shared_ptr<platform::ui::TextArea> introductionText_, descriptionTextField_;
    std::shared_ptr<platform::ui::CheckBox> disclosureButton_, rememberChoice_;
    std::shared_ptr<platform::ui::Button> cancelButton_, submitButton_;
    bool showUserDetails_ = true, showComments_ = true;
    std::string userName_, userEmail_;
    std::optional<std::string> descriptionText_;
};
