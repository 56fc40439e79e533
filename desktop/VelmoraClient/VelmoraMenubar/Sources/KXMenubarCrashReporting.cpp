/*
 * Holds the program's one set of crash objects between its make and destroy calls, and sends both
 * creation and each client start through the same trim and adoption step.
 */
#include "desktop/VelmoraClient/VelmoraMenubar/Sources/KXMenubarCrashReporting.h"

#include "platform/base/MainThreadChecker.h"

namespace {
std::unique_ptr<ClientCrashObjects> gMenubarCrashObjects;
}  // namespace

void makeMenubarCrashObjects() {
    VELMORA_ASSERT_MAIN_THREAD("KXMenubarCrashReporting");
    // A second call builds the new set before releasing the old one.
    gMenubarCrashObjects = std::make_unique<ClientCrashObjects>("menubar");
    prepareCrashDumpsForClientStart();  // nothing is being sent yet: it trims and adopts
}

void destroyMenubarCrashObjects() {
    VELMORA_ASSERT_MAIN_THREAD("KXMenubarCrashReporting");
    gMenubarCrashObjects.reset();
}

void KXMenubarCrashFlow::prepareForClientStart() {
    VELMORA_ASSERT_MAIN_THREAD("KXMenubarCrashFlow");
    prepareCrashDumpsForClientStart();
}
