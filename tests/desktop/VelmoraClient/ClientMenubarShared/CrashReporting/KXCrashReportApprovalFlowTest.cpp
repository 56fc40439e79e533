// The approval flow as the user meets it: the remembered choice, the crash
// report dialog (headless back end, the test types and presses as the user),
// and what reaches the crash-report service's stand-in, which records every
// request. Nothing may be posted without the user's consent.

#include "desktop/VelmoraClient/ClientMenubarShared/CrashReporting/KXCrashReportApprovalFlow.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "desktop/CrashDumpReporting/CrashDumpSender.h"
#include "desktop/VelmoraClient/ClientMenubarShared/CrashReporting/KXCrashReporting.h"
#include "desktop/VelmoraClient/ClientMenubarShared/Preferences/KXPreferences.h"
#include "platform/base/EventLoop.h"
#include "platform/headless/HeadlessBackend.h"
#include "tests/desktop/VelmoraClient/ClientMenubarShared/CrashReporting/CrashReportingFixture.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/crash/SenderPeer.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace platform::ui::headless;

namespace {

// The value of the multipart part NAME in a recorded request ("" when absent).
std::string partOf(const std::string& request, const std::string& name) {
    const size_t at = request.find("name=\"" + name + "\"");
    if (at == std::string::npos) return "";
    const size_t start = request.find("\r\n\r\n", at) + 4;
    const size_t end = request.find(std::string("\r\n--") + CrashDumpReporting::BaseCrashDumpSender::kBoundary, start);
    return request.substr(start, end - start);
}

class ApprovalFlowTest : public ::testing::Test {
protected:
    void SetUp() override {
        backend = &crash.installBackend();
        ASSERT_TRUE(crash.startService(service));
        folder = testsupport::makeTempDir("dumps");
        crash.install(
            "client", folder,
            std::make_shared<CrashDumpReporting::CrashDumpSender>(CrashDumpReporting::CrashDumpSender::Configuration{
                KXPreferences::crashUploadURL(), KXPreferences::hockeyAppName(), "7.1.0", std::chrono::seconds(30)}));
        gBunchCrashDumpSender_->setPauseAfterSend(0ms);
        preferences()->setCrashReportDialogChoice(KXCrashReportDialogChoiceAsk);
        preferences()->setCrashReportUserName(std::string());
        preferences()->setCrashReportUserEmail(std::string());
        flow = std::make_unique<KXCrashReportApprovalFlow>();
    }
    void TearDown() override {
        flow.reset();
        crash.uninstall();
        testsupport::crash::stopForSender(service);
    }
    static KXPreferences* preferences() { return KXPreferences::sharedPreferences(); }
    // A dump of the store's own form: ID is one hexadecimal digit.
    void addDump(char id, const std::string& suffix = ".p") {
        testsupport::writeFile(folder + "/1400000000-client-" + std::string(32, id) + suffix,
                               "MDMP" + std::string(64, id));
    }
    size_t count(CrashDump::CrashDumpFileState state) { return gCrashFileManager_->getCountOfDumpsWithState(state); }
    // Lets the batch sender finish what it started.
    void settle() {
        platform::EventLoop::main().drain();
        ASSERT_TRUE(platform::EventLoop::main().runUntil([] { return !gBunchCrashDumpSender_->runUnderWay(); },
                                                         std::chrono::seconds(60)));
    }
    CrashDumpUIController* dialog() const { return flow->shownCrashDumpUIController(); }
    static HeadlessTextField& field(platform::ui::TextField& f) { return dynamic_cast<HeadlessTextField&>(f); }
    static HeadlessTextArea& area(platform::ui::TextArea& a) { return dynamic_cast<HeadlessTextArea&>(a); }
    static HeadlessButton& button(platform::ui::Button& b) { return dynamic_cast<HeadlessButton&>(b); }
    static HeadlessCheckBox& box(platform::ui::CheckBox& b) { return dynamic_cast<HeadlessCheckBox&>(b); }
    bool dialogWindowShowing() const {
        return dialog() && dialog()->window() && dialog()->window()->isVisible() && !dialog()->window()->isClosed();
    }

    crashtest::CrashReportingFixture crash;
    HeadlessBackend* backend = nullptr;
    testsupport::crash::CrashReportServiceStandIn service;
    std::string folder;
    std::unique_ptr<KXCrashReportApprovalFlow> flow;
};

// "Send" with a name and comments typed: this batch goes with them, nothing
// is remembered, and the dialog asks again next time.
TEST_F(ApprovalFlowTest, ApprovingSendsTheBatchWithWhatTheUserTyped) {
    addDump('A');
    addDump('B');
    flow->startProcessingCrashDumps();
    ASSERT_TRUE(dialogWindowShowing());
    EXPECT_EQ(service.requestCount(), 0) << "nothing goes while the user decides";
    EXPECT_EQ(gBunchCrashDumpSender_->sendingRuns(), 0);
    EXPECT_TRUE(field(dialog()->nameTextField()).type("Ann"));
    EXPECT_TRUE(field(dialog()->emailTextField()).type("ann@example.org"));
    EXPECT_TRUE(area(dialog()->descriptionTextField()).type("It quit\nwhile syncing"));
    EXPECT_TRUE(dialogWindowShowing()) << "Return in the comments adds a line, it does not send";
    EXPECT_TRUE(button(dialog()->submitButton()).press());
    settle();
    EXPECT_EQ(dialog(), nullptr) << "the flow lets go of the dialog after an answer";
    ASSERT_EQ(service.requestCount(), 2);
    for (int n = 1; n <= 2; ++n) {
        SCOPED_TRACE(n);
        const std::string request = service.request(n);
        EXPECT_EQ(partOf(request, "userID"), "Ann");
        EXPECT_EQ(partOf(request, "contact"), "ann@example.org");
        EXPECT_EQ(partOf(request, "description"), "It quit\nwhile syncing");
        EXPECT_EQ(partOf(request, "attachment0").substr(0, 2), "PK") << "the dump's archive";
    }
    EXPECT_EQ(count(CrashDump::Pending) + count(CrashDump::Approved) + count(CrashDump::Sended), 0u);
    EXPECT_EQ(preferences()->crashReportDialogChoice(), KXCrashReportDialogChoiceAsk);
    EXPECT_EQ(preferences()->crashReportUserName().value_or(""), "");
    EXPECT_EQ(preferences()->crashReportUserEmail().value_or(""), "");
}

// "Don't Send": the pending dumps go and nothing is posted; with the box on
// the dialog never shows again.
TEST_F(ApprovalFlowTest, DecliningDeletesThePendingDumpsAndPostsNothing) {
    for (const bool remember : {false, true}) {
        SCOPED_TRACE(remember);
        addDump('C');
        flow->startProcessingCrashDumps();
        ASSERT_TRUE(dialogWindowShowing());
        if (remember) {
            EXPECT_TRUE(box(dialog()->rememberChoice()).click());
        }
        EXPECT_TRUE(button(dialog()->cancelButton()).press());
        settle();
        EXPECT_EQ(count(CrashDump::Pending), 0u);
        EXPECT_EQ(service.requestCount(), 0);
        EXPECT_EQ(preferences()->crashReportDialogChoice(),
                  remember ? KXCrashReportDialogChoiceNeverSend : KXCrashReportDialogChoiceAsk);
    }
    addDump('D');
    flow->startProcessingCrashDumps();
    EXPECT_EQ(dialog(), nullptr) << "never again until the choice is changed";
    EXPECT_EQ(count(CrashDump::Pending), 0u);
    settle();
    EXPECT_EQ(service.requestCount(), 0);
}

// Declining leaves the dumps the user approved earlier to go.
TEST_F(ApprovalFlowTest, DecliningStillSendsWhatWasApprovedBefore) {
    addDump('E', ".a");
    addDump('F');
    flow->startProcessingCrashDumps();
    EXPECT_EQ(service.requestCount(), 0) << "sending waits for the answer";
    EXPECT_TRUE(button(dialog()->cancelButton()).press());
    settle();
    ASSERT_EQ(service.requestCount(), 1);
    EXPECT_EQ(count(CrashDump::Pending), 0u);
    EXPECT_EQ(count(CrashDump::Approved), 0u);
}

// "Send" with the box on remembers the reporter: the next batch goes without
// asking, with the remembered name and e-mail and no comments.
TEST_F(ApprovalFlowTest, AlwaysSendApprovesLaterBatchesWithTheRememberedReporter) {
    addDump('1');
    flow->startProcessingCrashDumps();
    field(dialog()->nameTextField()).type("Bo");
    field(dialog()->emailTextField()).type("bo@example.org");
    area(dialog()->descriptionTextField()).type("first time");
    box(dialog()->rememberChoice()).click();
    button(dialog()->submitButton()).press();
    settle();
    EXPECT_EQ(preferences()->crashReportDialogChoice(), KXCrashReportDialogChoiceAlwaysSend);
    EXPECT_EQ(preferences()->crashReportUserName(), std::optional<std::string>("Bo"));
    EXPECT_EQ(preferences()->crashReportUserEmail(), std::optional<std::string>("bo@example.org"));
    ASSERT_EQ(service.requestCount(), 1);

    addDump('2');
    flow->startProcessingCrashDumps();
    EXPECT_EQ(dialog(), nullptr) << "no dialog";
    settle();
    ASSERT_EQ(service.requestCount(), 2);
    const std::string request = service.request(2);
    EXPECT_EQ(partOf(request, "userID"), "Bo");
    EXPECT_EQ(partOf(request, "contact"), "bo@example.org");
    EXPECT_EQ(partOf(request, "description"), "") << "comments belong to the batch they were written for";

    // With nothing pending the reporter's details stay as they were and
    // earlier approved dumps are sent.
    gCrashDumpSender_.get()->setUserId("kept");
    addDump('3', ".a");
    flow->startProcessingCrashDumps();
    settle();
    EXPECT_EQ(gCrashDumpSender_->GetUserId(), "kept");
    EXPECT_EQ(service.requestCount(), 3);
}

// The remembered "never": pending dumps are deleted and no upload starts,
// so earlier approved dumps wait for a later run.
TEST_F(ApprovalFlowTest, NeverDeletesPendingDumpsAndStartsNothing) {
    preferences()->setCrashReportDialogChoice(KXCrashReportDialogChoiceNeverSend);
    addDump('4');
    addDump('5', ".a");
    flow->startProcessingCrashDumps();
    settle();
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_EQ(count(CrashDump::Pending), 0u);
    EXPECT_EQ(count(CrashDump::Approved), 1u);
    EXPECT_EQ(gBunchCrashDumpSender_->sendingRuns(), 0);
    EXPECT_EQ(service.requestCount(), 0);
}

// Ask with nothing pending: no dialog, approved dumps go.
TEST_F(ApprovalFlowTest, AskWithNothingPendingSendsOnlyWhatIsApproved) {
    addDump('6', ".a");
    flow->startProcessingCrashDumps();
    settle();
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_EQ(service.requestCount(), 1);
}

// Closing the dialog with its close box is no consent: the dumps stay
// pending, nothing is posted, and the next start asks again. A start while
// the dialog is open shows the same dialog.
TEST_F(ApprovalFlowTest, ClosingTheDialogIsNoConsent) {
    addDump('7');
    flow->startProcessingCrashDumps();
    CrashDumpUIController* first = dialog();
    ASSERT_NE(first, nullptr);
    flow->startProcessingCrashDumps();
    EXPECT_EQ(dialog(), first) << "the same dialog";
    field(dialog()->nameTextField()).type("Cy");
    dialog()->window()->performClose();
    settle();
    EXPECT_EQ(count(CrashDump::Pending), 1u);
    EXPECT_EQ(service.requestCount(), 0);
    EXPECT_EQ(preferences()->crashReportDialogChoice(), KXCrashReportDialogChoiceAsk);
    flow->startProcessingCrashDumps();
    ASSERT_TRUE(dialogWindowShowing()) << "asked again";
    EXPECT_EQ(dialog()->nameTextField().text(), "Cy") << "with what the user had typed";
    // Stopping (the client's server refused it) closes the dialog and empties it.
    flow->stopProcessingCrashDumps();
    EXPECT_FALSE(dialogWindowShowing());
    EXPECT_EQ(dialog()->nameTextField().text(), "");
    settle();
    EXPECT_EQ(service.requestCount(), 0);
}

// What the user types is put into the report safely: one line for name and
// e-mail, bounded comments, no control characters and no multipart boundary.
TEST_F(ApprovalFlowTest, TypedTextCannotForgeTheReport) {
    const std::string boundary = CrashDumpReporting::BaseCrashDumpSender::kBoundary;
    addDump('8');
    flow->startProcessingCrashDumps();
    auto& name = field(dialog()->nameTextField());
    name.setText("Dee\r\nContent-Disposition: form-data; name=\"x\"\x01");
    field(dialog()->emailTextField()).setText(std::string(1000, 'e'));
    area(dialog()->descriptionTextField())
        .paste("a\r\n--" + boundary + "\r\nContent-Disposition: form-data; name=\"attachment0\"\r\n\r\nFAKE\x07" +
               std::string(40000, 'z'));
    button(dialog()->submitButton()).press();
    settle();
    ASSERT_EQ(service.requestCount(), 1);
    const std::string request = service.request(1);
    EXPECT_EQ(partOf(request, "userID"), "DeeContent-Disposition: form-data; name=\"x\"");
    EXPECT_EQ(partOf(request, "contact"), std::string(CrashDumpUIController::kMaxLineLength, 'e'));
    const std::string description = partOf(request, "description");
    EXPECT_EQ(description.find(boundary), std::string::npos);
    EXPECT_EQ(description.find('\x07'), std::string::npos);
    EXPECT_EQ(description.rfind("a\n--\nContent-Disposition", 0), 0u) << description.substr(0, 80);
    EXPECT_LE(description.size(), CrashDumpUIController::kMaxCommentsLength);
    size_t delimiters = 0;
    for (size_t at = 0; (at = request.find("\r\n--" + boundary, at)) != std::string::npos; ++at) ++delimiters;
    EXPECT_EQ(delimiters, 8u) << "log, userID, contact, description, three attachments and the end: the sender's own";
    EXPECT_EQ(partOf(request, "attachment0").substr(0, 2), "PK");
}

// The dialog's sizes: without the name and e-mail rows the window is 50
// points lower; the disclosure button closes the comments (105 points less,
// the top edge kept) and opens them again.
TEST_F(ApprovalFlowTest, TheDialogsRowsAndCommentsChangeItsHeight) {
    CrashDumpUIController dialog;
    const auto frame = dialog.window()->frame();
    EXPECT_TRUE(dialog.showUserDetails());
    EXPECT_TRUE(dialog.showComments());
    EXPECT_TRUE(dialog.disclosureButton().isOn());
    EXPECT_EQ(dialog.userName(), "");
    EXPECT_EQ(dialog.descriptionText(), std::nullopt);
    dialog.setShowUserDetails(false);
    EXPECT_EQ(dialog.window()->frame().height, frame.height - CrashDumpUIController::kUserDetailsHeight);
    EXPECT_TRUE(dialog.nameTextField().isHidden());
    EXPECT_TRUE(box(dialog.disclosureButton()).click());
    EXPECT_FALSE(dialog.showComments());
    EXPECT_TRUE(dialog.descriptionTextField().isHidden());
    const auto closed = dialog.window()->frame();
    EXPECT_EQ(closed.height, frame.height - 50 - 105);
    EXPECT_EQ(closed.y, frame.y) << "the top edge stays";
    EXPECT_TRUE(box(dialog.disclosureButton()).click());
    EXPECT_EQ(dialog.window()->frame().height, frame.height - 50);
    EXPECT_FALSE(dialog.descriptionTextField().isHidden());
    // Without the rows a "Send" takes no name, and the comments are taken.
    field(dialog.nameTextField()).setText("hidden");
    dialog.submitReport();
    EXPECT_EQ(dialog.userName(), "");
    EXPECT_EQ(dialog.descriptionText(), std::optional<std::string>(""));
}

}  // namespace
