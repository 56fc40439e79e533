#include "desktop/VelmoraClient/VelmoraMenubar/Sources/KXMenubarCrashReporting.h"

#include "desktop/VelmoraClient/Sources/Logging/KXLog.h"
#include "desktop/VelmoraClient/VelmoraClient/Sources/Preferences/KXPreferences.h"
#include "platform/base/Paths.h"

namespace {
std::unique_ptr<ClientCrashObjects> gMenubarCrashObjects;
}  // namespace

void makeMenubarCrashObjects() {
    gMenubarCrashObjects = std::make_unique<ClientCrashObjects>("menubar");
    gCrashFileManager_->removeMostRecentPendingMinidumps(getMaxCountOfCrashDumpFiles());
    gBunchCrashDumpSender_->HandleLostMinidumps();
}

void destroyMenubarCrashObjects() { gMenubarCrashObjects.reset(); }

KXMenubarCrashFlow::~KXMenubarCrashFlow() {
    if (dialog_) dialog_->setDelegate(nullptr);
}

void KXMenubarCrashFlow::prepareForClientStart() {
    if (!gBunchCrashDumpSender_ || !gCrashFileManager_) return;
    gBunchCrashDumpSender_->StopSendingApprovedCrashDumps();
    gCrashFileManager_->removeMostRecentPendingMinidumps(getMaxCountOfCrashDumpFiles());
    gBunchCrashDumpSender_->HandleLostMinidumps();
}

void KXMenubarCrashFlow::startProcessingCrashDumps() {
    auto* batch = gBunchCrashDumpSender_.get();
    if (!batch) return;
    batch->MaintenanceDiagnosticLogs();
    auto* preferences = KXPreferences::sharedPreferences();
    switch (preferences->crashReportDialogChoice()) {
        case KXCrashReportDialogChoiceNeverSend:
            batch->RemoveAllPendingCrashDumps();
            return;
        case KXCrashReportDialogChoiceAlwaysSend:
            sendPending();
            return;
        default:
            break;
    }
    if (batch->GetCountOfPendingCrashDumps() == 0) {
        batch->StartSendingApprovedCrashDumps();
        return;
    }
    if (!dialog_) {
        dialog_ = std::make_unique<CrashDumpUIController>();
        dialog_->setDelegate(this);
    }
    dialog_->showWindow();
}

void KXMenubarCrashFlow::dropPendingDumps() {
    if (!gBunchCrashDumpSender_) return;
    gBunchCrashDumpSender_->StopSendingApprovedCrashDumps();
    gBunchCrashDumpSender_->RemoveAllPendingCrashDumps();
}

void KXMenubarCrashFlow::sendPending() {
    auto* batch = gBunchCrashDumpSender_.get();
    auto* preferences = KXPreferences::sharedPreferences();
    if (batch->GetCountOfPendingCrashDumps() > 0 && gCrashDumpSender_) {
        gCrashDumpSender_->setUserId(preferences->crashReportUserName().value_or(""));
        gCrashDumpSender_->setContactInfo(preferences->crashReportUserEmail().value_or(""));
        batch->MarkAllPendingCrashDumpsAsApproved();
    }
    batch->StartSendingApprovedCrashDumps();
}

void KXMenubarCrashFlow::userSubmittedCrashDumps(CrashDumpUIController& dialog, bool rememberChoice) {
    auto* preferences = KXPreferences::sharedPreferences();
    if (rememberChoice) preferences->setCrashReportDialogChoice(KXCrashReportDialogChoiceAlwaysSend);
    if (dialog.userName()) preferences->setCrashReportUserName(*dialog.userName());
    if (dialog.userEmail()) preferences->setCrashReportUserEmail(*dialog.userEmail());
    if (gCrashDumpSender_) gCrashDumpSender_->setDescriptionInfo(dialog.descriptionText().value_or(""));
    if (gBunchCrashDumpSender_) sendPending();
}

void KXMenubarCrashFlow::userCanceledCrashDumps(CrashDumpUIController&, bool rememberChoice) {
    if (rememberChoice)
        KXPreferences::sharedPreferences()->setCrashReportDialogChoice(KXCrashReportDialogChoiceNeverSend);
    if (gBunchCrashDumpSender_) gBunchCrashDumpSender_->RemoveAllPendingCrashDumps();
}
