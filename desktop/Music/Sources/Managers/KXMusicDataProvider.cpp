/*
 * Follows the bound device's data provider through a bridge listener and keeps the last data
 * object it was given. Binding, unbinding and destruction go through one reset that cuts the old
 * bridge.
 */
#include "desktop/Music/Sources/Managers/KXMusicDataProvider.h"

#include "common/ClientCommon/Music/Engine/KorvexMusicDevice.h"
#include "platform/base/MainThreadChecker.h"

KXMusicDataProvider::~KXMusicDataProvider() {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicDataProvider");
    resetDeviceListener();
}

void KXMusicDataProvider::setCurrentData(const Music::DeviceDataPtr& data) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicDataProvider");
    if (data == currentData_) return;
    currentData_ = data;
    listeners_.notifyNow([this](KXMusicDataProviderListener& listener) { listener.musicDataProviderDidUpdate(*this); });
}

void KXMusicDataProvider::onBoundToDevice(const Device& device) {
    resetDeviceListener();
    internalListener_ = KXDeviceDataProviderInternalListener::create(
        [this](const Music::DeviceDataPtr& data) { setCurrentData(data); });
    deviceDataProvider_ = device->getDataProvider();
    if (!deviceDataProvider_) return;
    // Registered before the data is read, so nothing published in between is missed; the same
    // object arriving both ways is stopped by the check in setCurrentData().
    deviceDataProvider_->registerListener(internalListener_);
    if (const Music::DeviceDataPtr data = deviceDataProvider_->getDeviceData()) setCurrentData(data);
}

void KXMusicDataProvider::onUnboundFromDevice(const Device&) { resetDeviceListener(); }

void KXMusicDataProvider::resetDeviceListener() {
    if (deviceDataProvider_) {
        deviceDataProvider_->unregisterListener(internalListener_);
        deviceDataProvider_.reset();
    }
    if (internalListener_) {
        // The bridge's callback holds a plain this, so it is cut here and not just released: a
        // report under way may still hold the bridge.
        internalListener_->detach();
        internalListener_.reset();
    }
}
