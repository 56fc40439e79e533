#include "desktop/VelmoraClient/Sources/ServiceLink/KXMessengerFactory.h"

#include <sys/stat.h>

#include "desktop/KorvexMacToolkit/KXMessenger.h"
#include "desktop/VelmoraClient/Sources/DaemonControl/KXDaemonController.h"
#include "platform/base/Paths.h"

std::shared_ptr<KXMessenger> KXMessengerFactory::messengerForCurrentConfig() {
    // A service that can be reached has its socket in place. Without it the
    // look through the process list (every process's name and environment)
    // is spared: the logger asks here for every record while the service is
    // away.
    struct stat st {};
    if (::lstat(platform::Paths::serviceSocketPath().c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return nullptr;
    if (!KXDaemonController::isDaemonRunning()) return nullptr;
    return KXDaemonController::messenger();
}
