#include "desktop/VelmoraClient/VelmoraMenubar/Sources/KXMenubarCrashReporting.h"

namespace {
std::unique_ptr<ClientCrashObjects> gMenubarCrashObjects;
}  // namespace

void makeMenubarCrashObjects() {
    gMenubarCrashObjects = std::make_unique<ClientCrashObjects>("menubar");
    gCrashFileManager_->removeMostRecentPendingMinidumps(getMaxCountOfCrashDumpFiles());
    gBunchCrashDumpSender_->HandleLostMinidumps();
}

void destroyMenubarCrashObjects() { gMenubarCrashObjects.reset(); }

void KXMenubarCrashFlow::prepareForClientStart() {
    if (!gBunchCrashDumpSender_ || !gCrashFileManager_) return;
    gBunchCrashDumpSender_->StopSendingApprovedCrashDumps();
    gCrashFileManager_->removeMostRecentPendingMinidumps(getMaxCountOfCrashDumpFiles());
    gBunchCrashDumpSender_->HandleLostMinidumps();
}
