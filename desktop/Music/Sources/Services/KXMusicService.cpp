/*
 * Applies active and device changes by storing the new state, then calling hooks; repeated values
 * end early.
 */
#include "desktop/Music/Sources/Services/KXMusicService.h"

#include <utility>

#include "platform/base/MainThreadChecker.h"

void KXMusicService::setIsActive(bool active) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicService");
    if (active == isActive_) return;
    isActive_ = active;
    if (active)
        onActivated();
    else
        onDeactivated();
}

void KXMusicDeviceService::bindToDevice(const Device& device) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicDeviceService");
    if (device == device_) return;
    if (!isActive() && device) return;
    // The old share lives in a local, so the device outlasts its own unbound hook.
    const Device old = std::exchange(device_, device);
    if (old) onUnboundFromDevice(old);
    if (device) onBoundToDevice(device);
}
