/*
 * Builds the dialog in code and turns a button press into bounded values and one delegate call.
 * loadWindow() makes the controls and carries over what older ones held; layout() places them
 * again whenever a part is shown or hidden, with contentHeight() giving the matching height. A
 * press reaches submitReport() or cancelReport() through buttonClicked(), and either closes the
 * window before it calls the delegate. The controls hold what is being typed, while userName_,
 * userEmail_ and descriptionText_ change only on a submit.
 */
#include "desktop/VelmoraClient/ClientMenubarShared/CrashReporting/CrashDumpUIController.h"

#include "common/CrashDumpReporting/CrashDumpSender.h"
#include "platform/base/MainThreadChecker.h"
#include "platform/session/Localization.h"
#include "platform/ui/Backend.h"

using platform::ui::Rect;

namespace {

// Across, the margins leave 480 - 2 * 20 = 440 points; an entry starts at 20 + 130 = 150 and is
// 480 - 20 - 150 = 310 wide.
constexpr int kWidth = 480;
constexpr int kMargin = 20;
constexpr int kTitleWidth = 130;
constexpr int kEntryHeight = 24;
constexpr int kButtonWidth = 110;
constexpr int kButtonHeight = 30;
// The top of the name and e-mail rows, and of the comments' title row.
constexpr int kDetailsTop = 98;
// With both rows shown this is 98 + 50 + 10 = 158; the e-mail row ends at 98 + 30 + 24 = 152, just
// above it.
constexpr int kCommentsTitleTop = kDetailsTop + CrashDumpUIController::kUserDetailsHeight + 10;

const platform::ui::Color kEntryBorder{0.72, 0.72, 0.72, 1};
const platform::ui::Color kEntryFill{1, 1, 1, 1};
// The entries paint their own white: their text keeps a dark colour in every
// theme (a high-contrast inverse theme's near-white text vanished on it).
const platform::ui::Color kEntryText{0.13, 0.13, 0.13, 1};

// TEXT without control characters (but for KEEP) and without the upload's
// multipart boundary, cut to MAXIMUM bytes of valid UTF-8.
std::string reportSafe(const std::string& text, size_t maximum, const std::string& keep) {
    // The first pass takes the text's own size as its limit, so the cut to MAXIMUM waits until the
    // unwanted bytes are gone and don't use up the allowance.
    std::string clean = platform::ui::TextArea::normalizedText(text, text.size());
    std::string out;
    for (char c : clean) {
        // Where char is signed, a UTF-8 byte such as 0xC3 is negative and would pass for a control
        // character below 0x20; the cast keeps accented letters in.
        const auto byte = static_cast<unsigned char>(c);
        const bool control = byte < 0x20 || byte == 0x7F;
        if (!control || keep.find(c) != std::string::npos) out += c;
    }
    // This has to follow the loop: a boundary broken up by a control character becomes whole only
    // once that character is dropped.
    out = CrashDumpReporting::BaseCrashDumpSender::withoutBoundary(std::move(out));
    return platform::ui::TextArea::normalizedText(out, maximum);
}

}  // namespace

CrashDumpUIController::CrashDumpUIController() { loadWindow(); }

// The controls are shared and hold a bare pointer to this controller, so they are detached before
// the window closes and the members go.
CrashDumpUIController::~CrashDumpUIController() {
    for (auto* button : {cancelButton_.get(), submitButton_.get()}) button->setDelegate(nullptr);
    for (auto* box : {disclosureButton_.get(), rememberChoice_.get()}) box->setDelegate(nullptr);
    closeWindow();
}

// Nothing is kept among the control characters, so a line break is dropped and not replaced:
// "a\nb" becomes "ab".
std::string CrashDumpUIController::reportLine(const std::string& text) {
    VELMORA_ASSERT_MAIN_THREAD("CrashDumpUIController");
    return reportSafe(text, kMaxLineLength, "");
}

std::string CrashDumpUIController::reportText(const std::string& text) {
    VELMORA_ASSERT_MAIN_THREAD("CrashDumpUIController");
    return reportSafe(text, kMaxCommentsLength, "\n\t");
}

// TEXT is translated here, so callers pass the untranslated words. A weight above 400 also picks
// the larger size: the heading's 700 gives 15 points, the default 400 gives 13.
std::shared_ptr<platform::ui::TextField> CrashDumpUIController::makeLabel(const std::string& text, int weight) {
    auto label = platform::ui::Backend::current().createTextField();
    label->setText(platform::localized(text));
    label->setFont({"", weight, weight > 400 ? 15.0 : 13.0});
    label->setVerticallyCentered(true);
    return label;
}

std::shared_ptr<platform::ui::TextField> CrashDumpUIController::makeEntry() {
    auto entry = platform::ui::Backend::current().createTextField();
    entry->setEditable(true);
    entry->setTextColor(kEntryText);
    entry->setVerticallyCentered(true);
    entry->setPadding(4, 4);
    return entry;
}

// Runs from the constructor and again from showWindow() after a close. The first time the control
// pointers are null, so the texts start empty and the box unticked; later the old controls are
// read before they are replaced.
void CrashDumpUIController::loadWindow() {
    auto& backend = platform::ui::Backend::current();
    // A window made anew keeps what the user had typed and ticked.
    const std::string name = nameTextField_ ? nameTextField_->text() : "";
    const std::string email = emailTextField_ ? emailTextField_->text() : "";
    const std::string comments = descriptionTextField_ ? descriptionTextField_->text() : "";
    const bool remember = rememberChoice_ && rememberChoice_->isOn();
    // Old controls may outlive this call if something else holds them, so they must stop reporting
    // here. Each pair is made together, so testing one pointer covers both.
    if (cancelButton_) cancelButton_->setDelegate(nullptr), submitButton_->setDelegate(nullptr);
    if (disclosureButton_) disclosureButton_->setDelegate(nullptr), rememberChoice_->setDelegate(nullptr);

    // contentHeight() needs only the two show flags, so it can be asked before any view exists.
    window_ = backend.createWindow(
        {{200, 120, kWidth, contentHeight()}, platform::localized("Korvex Rodeduz crash report"), true, false});
    content_ = backend.createColorView();
    heading_ = makeLabel("Korvex Rodeduz quit unexpectedly", 700);
    introductionText_ = backend.createTextArea();
    introductionText_->setBordered(false);
    introductionText_->setText(
        platform::localized("Reports help us fix the problem. You may add how to reach you and what you were doing."));
    nameTextFieldTitle_ = makeLabel("Name (optional)");
    emailTextFieldTitle_ = makeLabel("E-mail (optional)");
    commentsTextFieldTitle_ = makeLabel("What happened (optional)");
    nameTextField_ = makeEntry();
    emailTextField_ = makeEntry();
    nameTextField_->setText(name);
    emailTextField_->setText(email);
    nameFrame_ = backend.createColorView();
    emailFrame_ = backend.createColorView();
    nameFill_ = backend.createColorView();
    emailFill_ = backend.createColorView();
    for (auto* frame : {nameFrame_.get(), emailFrame_.get()}) frame->setBackgroundColor(kEntryBorder);
    for (auto* fill : {nameFill_.get(), emailFill_.get()}) fill->setBackgroundColor(kEntryFill);
    descriptionTextField_ = backend.createTextArea();
    descriptionTextField_->setEditable(true);
    descriptionTextField_->setMaximumLength(kMaxCommentsLength);
    descriptionTextField_->setText(comments);
    disclosureButton_ = backend.createCheckBox();
    disclosureButton_->setLook(platform::ui::CheckBoxLook::Disclosure);
    disclosureButton_->setOn(showComments_);
    rememberChoice_ = backend.createCheckBox();
    rememberChoice_->setTitle(platform::localized("Remember my choice"));
    rememberChoice_->setOn(remember);
    cancelButton_ = backend.createButton();
    cancelButton_->setTitle(platform::localized("Don't Send"));
    submitButton_ = backend.createButton();
    submitButton_->setTitle(platform::localized("Send"));
    // Delegates come after every control exists and has its state, so that setting up can't lead
    // through checkBoxToggled() into layout() with views still missing.
    for (auto* button : {cancelButton_.get(), submitButton_.get()}) button->setDelegate(this);
    for (auto* box : {disclosureButton_.get(), rememberChoice_.get()}) box->setDelegate(this);
    layout();
    window_->setContentView(content_);
}

// Adds up the height from the top for the current flags. With everything shown: 158 + 30 + 105 =
// 293, then 8 + 30 + 16 more gives 347. Hiding the details takes off 50 (297), closing the
// comments 105 (242), both together 155 (192). layout() works out the same comments' top by
// itself, so the two must change together.
int CrashDumpUIController::contentHeight() const {
    const int commentsTitleTop = kCommentsTitleTop - (showUserDetails_ ? 0 : kUserDetailsHeight);
    const int bottomTop = commentsTitleTop + 30 + (showComments_ ? kCommentsHeight : 0);
    return bottomTop + 8 + kButtonHeight + 16;
}

// Called for the first build and for every later change of the flags, so each view is handed to
// addSubview() again with its new place. It needs window_ and all the controls to exist.
void CrashDumpUIController::layout() {
    const int inner = kWidth - 2 * kMargin;
    const int entryLeft = kMargin + kTitleWidth;
    const int entryWidth = kWidth - kMargin - entryLeft;
    content_->addSubview(heading_, {kMargin, 16, inner, 22});
    content_->addSubview(introductionText_, {kMargin - 4, 42, inner + 8, 50});
    // A row: its title, then the entry on a one-point border.
    const auto placeRow = [&](auto& title, auto& frame, auto& fill, auto& entry, int top) {
        content_->addSubview(title, {kMargin, top, kTitleWidth, kEntryHeight});
        // Frame, fill and entry are stacked in this order. The frame is 310 by 24 and the fill 308
        // by 22, one point further in, which leaves the border visible all round.
        content_->addSubview(frame, {entryLeft, top, entryWidth, kEntryHeight});
        content_->addSubview(fill, {entryLeft + 1, top + 1, entryWidth - 2, kEntryHeight - 2});
        content_->addSubview(entry, {entryLeft + 1, top + 1, entryWidth - 2, kEntryHeight - 2});
        title->setHidden(!showUserDetails_);
        frame->setHidden(!showUserDetails_);
        fill->setHidden(!showUserDetails_);
        entry->setHidden(!showUserDetails_);
    };
    placeRow(nameTextFieldTitle_, nameFrame_, nameFill_, nameTextField_, kDetailsTop);
    placeRow(emailTextFieldTitle_, emailFrame_, emailFill_, emailTextField_, kDetailsTop + 30);
    // The comments' title row and the area below it move up with the details hidden.
    const int commentsTitleTop = kCommentsTitleTop - (showUserDetails_ ? 0 : kUserDetailsHeight);
    content_->addSubview(disclosureButton_, {kMargin - 6, commentsTitleTop, 26, kEntryHeight});
    content_->addSubview(commentsTextFieldTitle_, {kMargin + 22, commentsTitleTop, inner - 22, kEntryHeight});
    content_->addSubview(descriptionTextField_, {kMargin, commentsTitleTop + 28, inner, kCommentsHeight - 10});
    descriptionTextField_->setHidden(!showComments_);
    // Counted from the bottom, so the row follows the height: 347 - 16 - 30 = 301 with everything
    // shown, 20 points below the comments area, which ends at 186 + 95 = 281.
    const int rowTop = contentHeight() - 16 - kButtonHeight;
    content_->addSubview(rememberChoice_, {kMargin, rowTop, 190, kButtonHeight});
    content_->addSubview(cancelButton_,
                         {kWidth - kMargin - 2 * kButtonWidth - 10, rowTop, kButtonWidth, kButtonHeight});
    content_->addSubview(submitButton_, {kWidth - kMargin - kButtonWidth, rowTop, kButtonWidth, kButtonHeight});
    Rect frame = window_->frame();
    frame.height = contentHeight();  // the top edge stays where it is
    window_->setFrame(frame);
}

void CrashDumpUIController::showWindow() {
    VELMORA_ASSERT_MAIN_THREAD("CrashDumpUIController");
    if (window_->isClosed()) loadWindow();
    window_->makeKeyAndOrderFront();
}

// The user may have closed the window already, so every close goes through this test.
void CrashDumpUIController::closeWindow() {
    if (!window_->isClosed()) window_->close();
}

void CrashDumpUIController::close() {
    VELMORA_ASSERT_MAIN_THREAD("CrashDumpUIController");
    closeWindow();
}

// Only the controls are emptied: the values taken at the last submit and the tick in the remember
// box stay.
void CrashDumpUIController::clearFields() {
    VELMORA_ASSERT_MAIN_THREAD("CrashDumpUIController");
    nameTextField_->setText("");
    emailTextField_->setText("");
    descriptionTextField_->setText("");
}

void CrashDumpUIController::setShowUserDetails(bool show) {
    VELMORA_ASSERT_MAIN_THREAD("CrashDumpUIController");
    showUserDetails_ = show;
    layout();
}

// Shared by the user's click and by callers in code; for the latter, setOn() brings the disclosure
// button into line with the area.
void CrashDumpUIController::setShowComments(bool show) {
    VELMORA_ASSERT_MAIN_THREAD("CrashDumpUIController");
    showComments_ = show;
    disclosureButton_->setOn(show);
    layout();
}

// Values are taken from the controls before the window closes. With the details hidden, name and
// e-mail keep what an earlier submit took, or "". The comments are read even when their area is
// closed, and descriptionText_ is set even if they are empty.
void CrashDumpUIController::submitReport() {
    VELMORA_ASSERT_MAIN_THREAD("CrashDumpUIController");
    if (showUserDetails_) {
        userName_ = reportLine(nameTextField_->text());
        userEmail_ = reportLine(emailTextField_->text());
    }
    descriptionText_ = reportText(descriptionTextField_->text());
    const bool remember = rememberChoice_->isOn();
    closeWindow();
    if (delegate_) delegate_->userSubmittedCrashDumps(*this, remember);
}

void CrashDumpUIController::cancelReport() {
    VELMORA_ASSERT_MAIN_THREAD("CrashDumpUIController");
    // Read before the delegate call, which may let go of this controller. The typed texts are not
    // taken over on this path.
    const bool remember = rememberChoice_->isOn();
    closeWindow();
    if (delegate_) delegate_->userCanceledCrashDumps(*this, remember);
}

void CrashDumpUIController::buttonClicked(platform::ui::Button& button) {
    VELMORA_ASSERT_MAIN_THREAD("CrashDumpUIController");
    if (&button == submitButton_.get())
        submitReport();
    else if (&button == cancelButton_.get())
        cancelReport();
}

// The remember box needs no action when toggled; its state is read when a button is pressed.
void CrashDumpUIController::checkBoxToggled(platform::ui::CheckBox& box) {
    VELMORA_ASSERT_MAIN_THREAD("CrashDumpUIController");
    if (&box == disclosureButton_.get()) setShowComments(box.isOn());
}
