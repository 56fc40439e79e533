#include "desktop/Music/Sources/Services/KXMusicService.h"

#include <utility>

void KXMusicService::setIsActive(bool active) {
    if (active == isActive_) return;
    isActive_ = active;
    if (active)
        onActivated();
    else
        onDeactivated();
}

void KXMusicDeviceService::bindToDevice(const Device& device) {
    if (device == device_) return;
    if (!isActive() && device) return;
    const Device old = std::exchange(device_, device);
    if (old) onUnboundFromDevice(old);
    if (device) onBoundToDevice(device);
}
