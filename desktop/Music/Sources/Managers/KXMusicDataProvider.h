#pragma once
// The engine's current picture of the bound watch (its playlists and its
// storage, Music::DeviceData) mirrored on the main thread, and the listeners
// told whenever it is replaced.
//
// Guarantees:
// - Main thread only: every call and every listener call. The engine's
//   publications reach this object through the data provider bridge
//   (KXMusicEngineBridges.h), on the main loop.
// - currentData() is null after each activation change; binding a device
//   takes the engine provider's data when it has some (binding a provider
//   that has none yet leaves the data as it was and tells nobody); every
//   publication of the bound provider replaces it. Unbinding keeps it until
//   the next activation change.
// - Listeners (never retained) hear musicDataProviderDidUpdate inside the
//   call that replaced the data, once per new data object: the same object
//   again tells nobody. A listener may read currentData() and (un)register
//   inside its call.
// - Reports of a provider that was unbound (or of one bound before) reach
//   nobody, also when they were already on their way.

#include <memory>

#include "common/ClientCommon/Music/Engine/DeviceDataProvider.h"
#include "desktop/Music/Sources/Services/KXMusicEngineBridges.h"
#include "desktop/Music/Sources/Services/KXMusicService.h"
#include "platform/base/MainThreadChecker.h"
#include "platform/base/Notifier.h"

class KXMusicDataProvider;

class KXMusicDataProviderListener {
public:
    virtual ~KXMusicDataProviderListener() = default;
    virtual void musicDataProviderDidUpdate(KXMusicDataProvider& provider) = 0;
};

class KXMusicDataProvider : public KXMusicDeviceService {
public:
    KXMusicDataProvider() = default;
    ~KXMusicDataProvider() override;
    KXMusicDataProvider(const KXMusicDataProvider&) = delete;
    KXMusicDataProvider& operator=(const KXMusicDataProvider&) = delete;

    Music::DeviceDataPtr currentData() const { return currentData_; }
    // Stores DATA and tells the listeners, unless it is the data already held.
    void setCurrentData(const Music::DeviceDataPtr& data);

    // Null ignored.
    void registerListener(KXMusicDataProviderListener* listener) {
        VELMORA_ASSERT_MAIN_THREAD("KXMusicDataProvider");
        listeners_.addListener(listener);
    }
    void unregisterListener(KXMusicDataProviderListener* listener) {
        VELMORA_ASSERT_MAIN_THREAD("KXMusicDataProvider");
        listeners_.removeListener(listener);
    }

protected:
    void onActivated() override { setCurrentData(nullptr); }
    void onDeactivated() override { setCurrentData(nullptr); }
    void onBoundToDevice(const Device& device) override;
    void onUnboundFromDevice(const Device& device) override;

private:
    void resetDeviceListener();

    std::shared_ptr<Music::DeviceDataProvider> deviceDataProvider_;
    std::shared_ptr<KXDeviceDataProviderInternalListener> internalListener_;
    platform::Notifier<KXMusicDataProviderListener> listeners_;
    Music::DeviceDataPtr currentData_;
};
