#include "desktop/VelmoraClient/ClientMenubarShared/Preferences/KXMenubarHelperControl.h"

#include <signal.h>

#include "desktop/VelmoraClient/ClientMenubarShared/LoginItem/KXRunAtLoginHelper.h"
#include "desktop/VelmoraClient/ClientMenubarShared/KXPreferencesConstants.h"
#include "platform/launch/DesktopLauncher.h"
#include "platform/launch/ProcessSignal.h"
#include "platform/session/SessionBusName.h"

namespace {

// The owner of the menu-bar program's single-instance name on this user's
// session bus: a process that merely carries its name, another user's copy
// or one of another session never counts.
int menubarPid() {
    const auto owner = platform::sessionBusNameOwner(KXPreferencesConstants::kMenubarHelperBundleId);
    return owner ? owner->pid : -1;
}

bool isMenubarProcess(pid_t pid) { return menubarPid() == pid; }

}  // namespace

bool KXMenubarHelperControl::isRunning() const { return menubarPid() > 0; }

void KXMenubarHelperControl::setRunning(bool running) const {
    const int pid = menubarPid();
    if (running) {
        if (pid <= 0) (void)platform::launchDesktopApplication(KXPreferencesConstants::kMenubarDesktopId);
    } else if (pid > 0) {
        terminate(pid);
    }
}

bool KXMenubarHelperControl::startsAtLogin() const { return KXRunAtLoginHelper::willStartAtLogin(path_); }

void KXMenubarHelperControl::setStartsAtLogin(bool start) const { KXRunAtLoginHelper::setStartAtLogin(path_, start); }

bool KXMenubarHelperControl::terminate(pid_t pid) { return platform::signalProcessIf(pid, SIGTERM, isMenubarProcess); }
