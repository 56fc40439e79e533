#include "desktop/VelmoraClient/Sources/ServiceLink/KXMessengerFactory.h"

#include "desktop/KorvexMacToolkit/KXMessenger.h"
#include "desktop/VelmoraClient/Sources/DaemonControl/KXDaemonController.h"

std::shared_ptr<KXMessenger> KXMessengerFactory::messengerForCurrentConfig() {
    if (!KXDaemonController::isDaemonRunning()) return nullptr;
    return KXDaemonController::messenger();
}
