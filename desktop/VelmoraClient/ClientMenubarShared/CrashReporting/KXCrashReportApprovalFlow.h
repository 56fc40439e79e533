#pragma once
// The approval flow of crash reports, the same in both programs: from the
// remembered choice (KXPreferences::crashReportDialogChoice) it asks about
// the pending dumps with the crash report dialog, approves them, or drops
// them, and then lets the batch sender upload what is approved. Each program
// has one owner of the flow: the menu-bar program's application delegate
// when the client starts, the client's main window while the menu-bar
// program is not running.
//
// Guarantees:
// - Main thread only; works on the process's crash objects (the globals of
//   KXCrashReporting.h) and does nothing while they are missing.
// - No dump is approved without the user's "Send" in the dialog or the
//   remembered choice "always send"; refusing deletes the pending dumps.
// - The dialog is made on first use and kept until the user answers; a
//   further start while it is open shows the same dialog. After an answer
//   the dialog is let go on a later pass of the main loop.
// Nothing throws.

#include <memory>

#include "desktop/VelmoraClient/ClientMenubarShared/CrashReporting/CrashDumpUIController.h"

class KXCrashReportApprovalFlow : public CrashDumpUIControllerDelegate {
public:
    KXCrashReportApprovalFlow() = default;
    ~KXCrashReportApprovalFlow() override;
    KXCrashReportApprovalFlow(const KXCrashReportApprovalFlow&) = delete;
    KXCrashReportApprovalFlow& operator=(const KXCrashReportApprovalFlow&) = delete;

    // Stops sending, starts a diagnostic file when the newest dumps lack one,
    // then by the remembered choice: never (2) deletes the pending dumps and
    // starts nothing; always (1) approves them with the remembered reporter's
    // details and sends; ask (0) sends what is already approved when nothing
    // is pending, else shows the dialog in front.
    void startProcessingCrashDumps();
    // Stops sending; when the dialog exists, closes it and empties its fields.
    void stopProcessingCrashDumps();

    // The dialog, made on first use with this flow as its delegate.
    CrashDumpUIController& crashDumpUIController();
    // The dialog while it is kept (null before first use and after an answer).
    CrashDumpUIController* shownCrashDumpUIController() const { return dialog_.get(); }

    // CrashDumpUIControllerDelegate
    void userSubmittedCrashDumps(CrashDumpUIController& dialog, bool rememberChoice) override;
    void userCanceledCrashDumps(CrashDumpUIController& dialog, bool rememberChoice) override;

private:
    void letGoOfDialog();

    std::shared_ptr<CrashDumpUIController> dialog_;
};
