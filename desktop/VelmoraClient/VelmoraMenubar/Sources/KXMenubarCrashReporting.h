#pragma once
// The menu-bar program's share of crash reporting, in one place: its crash
// objects (tag "menubar") and what it does with the dumps waiting in the
// shared dump folder each time the client program starts. The store, the
// upload and the dialog are the crash reporting's own (KXCrashReporting.h);
// this file only calls them.
//
// Main thread only. Nothing throws; a missing crash object makes every step
// do nothing.

#include <memory>

#include "desktop/VelmoraClient/ClientMenubarShared/CrashReporting/KXCrashReporting.h"
#include "platform/base/MainThreadChecker.h"

// Makes the store, the sender and the batch sender with the tag "menubar",
// then trims the pending dumps to the configured maximum and adopts the lost
// ones.
void makeMenubarCrashObjects();
// Lets them go at the end of the program.
void destroyMenubarCrashObjects();

// The menu-bar program's crash flow: what a client start does to the dumps
// before the approval flow (the same as the client's own), which it runs.
class KXMenubarCrashFlow {
public:
    // The client started: stop sending approved dumps, trim the pending ones
    // to the configured maximum and adopt lost dumps.
    void prepareForClientStart();
    // The approval flow: the user's remembered choice, else the dialog (only
    // while dumps are pending); a second call while the dialog is open shows
    // the same dialog again.
    void startProcessingCrashDumps() {
        VELMORA_ASSERT_MAIN_THREAD("KXMenubarCrashFlow");
        approval_.startProcessingCrashDumps();
    }

    // The dialog while the flow keeps it (null before it is needed and after an answer).
    CrashDumpUIController* crashDumpUIController() const { return approval_.shownCrashDumpUIController(); }
    KXCrashReportApprovalFlow& approvalFlow() { return approval_; }

private:
    KXCrashReportApprovalFlow approval_;
};
