#include "desktop/VelmoraClient/VelmoraMenubar/Sources/KXMenubarCrashReporting.h"

namespace {
std::unique_ptr<ClientCrashObjects> gMenubarCrashObjects;
}  // namespace

void makeMenubarCrashObjects() {
    gMenubarCrashObjects = std::make_unique<ClientCrashObjects>("menubar");
    prepareCrashDumpsForClientStart();  // nothing is being sent yet: it trims and adopts
}

void destroyMenubarCrashObjects() { gMenubarCrashObjects.reset(); }

void KXMenubarCrashFlow::prepareForClientStart() { prepareCrashDumpsForClientStart(); }
