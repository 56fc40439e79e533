/*
 * Decides what happens to pending crash dumps from the saved choice: remove them, approve and send
 * them, or ask. Asking only opens the dialog and returns; the answer comes later through the two
 * delegate calls, which save the choice, act on the dumps and let the dialog go. The dump sender
 * and the preferences are shared objects, and the dialog is made on first need.
 */
#include "desktop/VelmoraClient/ClientMenubarShared/CrashReporting/KXCrashReportApprovalFlow.h"

#include "common/Logging/KXLog.h"
#include "desktop/VelmoraClient/ClientMenubarShared/CrashReporting/KXCrashReporting.h"
#include "desktop/VelmoraClient/ClientMenubarShared/Preferences/KXPreferences.h"
#include "platform/base/EventLoop.h"
#include "platform/base/MainThreadChecker.h"

// The dialog holds a bare pointer to this object, and others may still hold the dialog.
KXCrashReportApprovalFlow::~KXCrashReportApprovalFlow() {
    if (dialog_) dialog_->setDelegate(nullptr);
}

void KXCrashReportApprovalFlow::startProcessingCrashDumps() {
    VELMORA_ASSERT_MAIN_THREAD("KXCrashReportApprovalFlow");
    auto* batch = gBunchCrashDumpSender_.get();
    if (!batch) return;
    // Sending stops before the pending dumps are sorted out. The "ask" case with dumps waiting
    // doesn't start it again, so approved dumps also wait for the user's answer.
    batch->StopSendingApprovedCrashDumps();
    batch->MaintenanceDiagnosticLogs();
    auto* preferences = KXPreferences::sharedPreferences();
    switch (preferences->crashReportDialogChoice()) {
        case KXCrashReportDialogChoiceNeverSend:
            // Approved dumps from earlier wait for a later run.
            batch->RemoveAllPendingCrashDumps();
            return;
        case KXCrashReportDialogChoiceAlwaysSend:
            // The sender gets the reporter's details before the dumps are approved and sent. No
            // dialog ran, so the description is empty; name and e-mail are those saved with the
            // remembered choice, or "". With nothing pending these fields are left alone and only
            // dumps approved earlier go out.
            if (batch->GetCountOfPendingCrashDumps() > 0) {
                if (gCrashDumpSender_) {
                    gCrashDumpSender_->setDescriptionInfo("");
                    gCrashDumpSender_->setUserId(preferences->crashReportUserName().value_or(""));
                    gCrashDumpSender_->setContactInfo(preferences->crashReportUserEmail().value_or(""));
                }
                batch->MarkAllPendingCrashDumpsAsApproved();
            }
            batch->StartSendingApprovedCrashDumps();
            return;
        case KXCrashReportDialogChoiceAsk: {
            const unsigned pending = batch->GetCountOfPendingCrashDumps();  // reads the dump folder
            if (pending == 0) {
                batch->StartSendingApprovedCrashDumps();
                return;
            }
            KXLogInfo("[%s] Asking the user about %u pending crash reports.", "KXCrashReportApprovalFlow", pending);
            crashDumpUIController().showWindow();
            return;
        }
    }
}

// Closing the dialog this way gives no answer, so pending dumps stay pending. The dialog is kept
// for the next start, and because a rebuilt window takes over the old texts, the fields are
// emptied here.
void KXCrashReportApprovalFlow::stopProcessingCrashDumps() {
    VELMORA_ASSERT_MAIN_THREAD("KXCrashReportApprovalFlow");
    if (gBunchCrashDumpSender_) gBunchCrashDumpSender_->StopSendingApprovedCrashDumps();
    if (!dialog_) return;
    dialog_->close();
    dialog_->clearFields();
}

CrashDumpUIController& KXCrashReportApprovalFlow::crashDumpUIController() {
    VELMORA_ASSERT_MAIN_THREAD("KXCrashReportApprovalFlow");
    if (!dialog_) {
        dialog_ = std::make_shared<CrashDumpUIController>();
        dialog_->setDelegate(this);
    }
    return *dialog_;
}

void KXCrashReportApprovalFlow::userSubmittedCrashDumps(CrashDumpUIController& dialog, bool rememberChoice) {
    VELMORA_ASSERT_MAIN_THREAD("KXCrashReportApprovalFlow");
    if (gCrashDumpSender_) {
        if (dialog.descriptionText()) gCrashDumpSender_->setDescriptionInfo(*dialog.descriptionText());
        gCrashDumpSender_->setUserId(dialog.userName());
        gCrashDumpSender_->setContactInfo(dialog.userEmail());
    }
    auto* preferences = KXPreferences::sharedPreferences();
    // The saved name and e-mail are wiped first, so an answer that isn't to be remembered leaves
    // none behind from an earlier one.
    preferences->setCrashReportUserName(std::string());
    preferences->setCrashReportUserEmail(std::string());
    if (rememberChoice) {
        preferences->setCrashReportUserName(dialog.userName());
        preferences->setCrashReportUserEmail(dialog.userEmail());
        preferences->setCrashReportDialogChoice(KXCrashReportDialogChoiceAlwaysSend);
    } else {
        preferences->setCrashReportDialogChoice(KXCrashReportDialogChoiceAsk);
    }
    if (gBunchCrashDumpSender_) {
        // Approval must come before the start, so that the dumps just agreed to are among those
        // sent.
        gBunchCrashDumpSender_->MarkAllPendingCrashDumpsAsApproved();
        gBunchCrashDumpSender_->StartSendingApprovedCrashDumps();
    }
    letGoOfDialog();
}

// Name and e-mail are wiped whether or not the choice is remembered. A remembered refusal makes
// later starts remove pending dumps without asking.
void KXCrashReportApprovalFlow::userCanceledCrashDumps(CrashDumpUIController&, bool rememberChoice) {
    VELMORA_ASSERT_MAIN_THREAD("KXCrashReportApprovalFlow");
    auto* preferences = KXPreferences::sharedPreferences();
    preferences->setCrashReportUserName(std::string());
    preferences->setCrashReportUserEmail(std::string());
    preferences->setCrashReportDialogChoice(rememberChoice ? KXCrashReportDialogChoiceNeverSend
                                                           : KXCrashReportDialogChoiceAsk);
    if (gBunchCrashDumpSender_) {
        gBunchCrashDumpSender_->RemoveAllPendingCrashDumps();
        // Dumps the user approved earlier still go.
        gBunchCrashDumpSender_->StartSendingApprovedCrashDumps();
    }
    letGoOfDialog();
}

void KXCrashReportApprovalFlow::letGoOfDialog() {
    if (!dialog_) return;
    // The dialog lives on until the loop's next turn; without a delegate it can't answer a second
    // time.
    dialog_->setDelegate(nullptr);
    platform::deleteSoon(std::move(dialog_));  // the dialog's own call is still running
}
