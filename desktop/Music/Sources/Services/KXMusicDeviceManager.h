#pragma once
// The owner of the music feature's one engine device (at most one watch at a
// time, one device per set of session parameters), and the follower of its
// connection status on the main thread.
//
// Guarantees:
// - Main thread only. The device's status reports reach the manager through
//   a KXMusicDeviceListener bridge, on the main loop; a report from a device
//   that is no longer the current one changes nothing.
// - rebindWithSessionParams() always makes a new device, even for parameters
//   equal to the current ones. A replaced or dropped device is always
//   terminated (after the new one is stored); so is the current one when the
//   manager is destroyed.
// - Changing the device tells, inside the call and in this order: the
//   listeners of the status change (when the new device's status differs),
//   the delegate, then the listeners of the device change (notifyNow).
// - A status change is told to the listeners inside the call that made it
//   (notifyNow), only when state or reason differ from the stored ones.
// - Listeners and the delegate are not retained; each listener unregisters
//   before it goes. A listener may (un)register listeners, itself included,
//   inside a notice. Destruction tells no one.

#include <memory>
#include <optional>
#include <string>

#include "common/ClientCommon/Music/Engine/KorvexMusicDevice.h"
#include "desktop/Music/Sources/Services/KXMusicEngineBridges.h"
#include "platform/base/MainThreadChecker.h"
#include "platform/base/Notifier.h"

class KXMusicDeviceManager;

namespace KX::Debug {
// "state(reason)", e.g. "connected(none)", "disconnected(refresh failed)".
std::string debugInfo(const Music::ConnectionStatus& status);
}  // namespace KX::Debug

class KXMusicDeviceManagerDelegate {
public:
    virtual ~KXMusicDeviceManagerDelegate() = default;
    virtual void musicDeviceManagerDidChangeDevice(KXMusicDeviceManager& manager,
                                                   const std::shared_ptr<Music::KorvexMusicDevice>& device) = 0;
};

class KXMusicDeviceManagerListener {
public:
    virtual ~KXMusicDeviceManagerListener() = default;
    virtual void musicDeviceManagerDidChangeDevice(KXMusicDeviceManager& manager) { (void)manager; }
    virtual void musicDeviceManagerDidChangeConnectionStatus(KXMusicDeviceManager& manager,
                                                             Music::ConnectionStatus from, Music::ConnectionStatus to) {
        (void)manager, (void)from, (void)to;
    }
};

class KXMusicDeviceManager : public KXMusicDeviceListenerDelegate {
public:
    using Device = std::shared_ptr<Music::KorvexMusicDevice>;

    KXMusicDeviceManager() = default;
    ~KXMusicDeviceManager() override;
    KXMusicDeviceManager(const KXMusicDeviceManager&) = delete;
    KXMusicDeviceManager& operator=(const KXMusicDeviceManager&) = delete;

    // A new device for PARAMS becomes the current one; always true.
    bool rebindWithSessionParams(const Music::MusicSessionParams& params);
    // Drops (and terminates) the current device, if any.
    void unbind();
    // Null drops the device. The same pointer again does nothing.
    void setCurrentDevice(const Device& device);

    const Device& currentDevice() const { return currentDevice_; }
    // The current device's session parameters; none without a device.
    std::optional<Music::MusicSessionParams> currentSessionParams() const;
    // The current device's connection parameters; empty ones without a device.
    WebDav::ConnectionParams currentConnectionParams() const;

    // The last status of the current device; {disconnected, none} without one.
    Music::ConnectionStatus connectionStatus() const { return connectionStatus_; }
    bool isConnected() const { return connectionStatus_.state_ == Music::ConnectionStatus::STATE_CONNECTED; }
    // Asks the current device to repair its connection: true when an attempt
    // was started or is under way; false without a device.
    bool connect();
    // Stores STATUS and tells the listeners, when it differs from the stored one.
    void setConnectionStatus(Music::ConnectionStatus status);

    KXMusicDeviceManagerDelegate* delegate() const { return delegate_; }
    void setDelegate(KXMusicDeviceManagerDelegate* delegate) {
        VELMORA_ASSERT_MAIN_THREAD("KXMusicDeviceManager");
        delegate_ = delegate;
    }

    // Null is ignored; a listener registered twice is told once.
    void registerListener(KXMusicDeviceManagerListener* listener) {
        VELMORA_ASSERT_MAIN_THREAD("KXMusicDeviceManager");
        listeners_.addListener(listener);
    }
    void unregisterListener(KXMusicDeviceManagerListener* listener) {
        VELMORA_ASSERT_MAIN_THREAD("KXMusicDeviceManager");
        listeners_.removeListener(listener);
    }
    bool hasListener(KXMusicDeviceManagerListener* listener) const {
        VELMORA_ASSERT_MAIN_THREAD("KXMusicDeviceManager");
        return listeners_.hasListener(listener);
    }

    // From the bridge of the current device.
    void musicDeviceDidChangeConnectionStatus(const Device& device, Music::ConnectionStatus from,
                                              Music::ConnectionStatus to) override;

private:
    Device currentDevice_;
    KXMusicDeviceManagerDelegate* delegate_ = nullptr;
    platform::Notifier<KXMusicDeviceManagerListener> listeners_;
    Music::ConnectionStatus connectionStatus_;
    KXMusicDeviceListener deviceListener_;
};
