/*
 * Keeps one current device and a stored connection status in step, and passes changes of either
 * on. Rebinding and unbinding both go through setCurrentDevice(), which swaps the pointer,
 * terminates the old device, moves the bridge to the new one and takes over its status. Later
 * statuses come in from the bridge, and both paths meet in setConnectionStatus(), which drops
 * repeats. connect() changes no stored status itself; a change that follows from it arrives as a
 * bridge report.
 */
#include "desktop/Music/Sources/Services/KXMusicDeviceManager.h"

#include <utility>

#include "common/Logging/KXLog.h"
#include "platform/base/MainThreadChecker.h"

namespace {

constexpr const char* kTag = "KXMusicDeviceManager";

const char* stateLabel(Music::ConnectionStatus::State state) {
    switch (state) {
        case Music::ConnectionStatus::STATE_DISCONNECTED: return "disconnected";
        case Music::ConnectionStatus::STATE_CONNECTING: return "connecting";
        case Music::ConnectionStatus::STATE_CONNECTED: return "connected";
        case Music::ConnectionStatus::STATE_TERMINATED: return "terminated";
    }
    // Reached only by a value outside the listed enumerators.
    return "unknown";
}

const char* reasonLabel(Music::ConnectionStatus::DisconnectionReason reason) {
    switch (reason) {
        case Music::ConnectionStatus::REASON_NONE: return "none";
        case Music::ConnectionStatus::REASON_REFRESH_FAILED: return "refresh failed";
        case Music::ConnectionStatus::REASON_SYNC_FAILED: return "sync failed";
    }
    return "unknown";
}

}  // namespace

std::string KX::Debug::debugInfo(const Music::ConnectionStatus& status) {
    return std::string(stateLabel(status.state_)) + "(" + reasonLabel(status.disconnectionReason_) + ")";
}

// Tells no one: the delegate and the listeners may be going too.
KXMusicDeviceManager::~KXMusicDeviceManager() {
    delegate_ = nullptr;
    // Off the bridge before terminate(), so that the device's last reports find no listener of
    // this manager.
    deviceListener_.unregister();
    if (currentDevice_) {
        KXLogExtended("[%s] Current device was changed", kTag);
        std::exchange(currentDevice_, nullptr)->terminate();
    }
}

bool KXMusicDeviceManager::rebindWithSessionParams(const Music::MusicSessionParams& params) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicDeviceManager");
    KXLogInfo("[%s] rebind", kTag);
    setCurrentDevice(Music::KorvexMusicDevice::createPtr(params));
    return true;
}

void KXMusicDeviceManager::unbind() {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicDeviceManager");
    // setCurrentDevice() would ignore a second null anyway; returning here also keeps the log free
    // of an unbind that dropped nothing.
    if (!currentDevice_) return;
    KXLogInfo("[%s] unbind", kTag);
    setCurrentDevice(nullptr);
}

void KXMusicDeviceManager::setCurrentDevice(const Device& device) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicDeviceManager");
    if (device == currentDevice_) return;
    KXLogExtended("[%s] Current device was changed", kTag);
    const Device old = std::exchange(currentDevice_, device);
    // Its last reports (terminated among them) still go through the old
    // registration, which the lines below replace: they reach nobody.
    if (old) old->terminate();

    Music::ConnectionStatus status;
    if (currentDevice_) {
        // Registered before the status is read: a change in between is then still reported, where
        // the other order could lose it. If the report repeats what was read,
        // setConnectionStatus() drops it.
        deviceListener_.registerForDevice(currentDevice_, this);
        status = currentDevice_->getConnectionStatus();
    } else {
        deviceListener_.unregister();
    }
    setConnectionStatus(status);

    // Taken after the status notice, in which a listener may have changed the device again. The
    // copy keeps the delegate's argument alive even if the delegate replaces the device during its
    // call.
    const Device current = currentDevice_;
    if (delegate_) delegate_->musicDeviceManagerDidChangeDevice(*this, current);
    listeners_.notifyNow(
        [this](KXMusicDeviceManagerListener& listener) { listener.musicDeviceManagerDidChangeDevice(*this); });
}

std::optional<Music::MusicSessionParams> KXMusicDeviceManager::currentSessionParams() const {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicDeviceManager");
    if (!currentDevice_) return std::nullopt;
    return currentDevice_->getMusicSessionParams();
}

WebDav::ConnectionParams KXMusicDeviceManager::currentConnectionParams() const {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicDeviceManager");
    return currentDevice_ ? currentDevice_->getConnectionParams() : WebDav::ConnectionParams{};
}

bool KXMusicDeviceManager::connect() {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicDeviceManager");
    // Without a device this is false, which the auto-connection controller treats as a refusal and
    // answers with another timed retry.
    return currentDevice_ && currentDevice_->repairConnection();
}

void KXMusicDeviceManager::setConnectionStatus(Music::ConnectionStatus status) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicDeviceManager");
    if (status == connectionStatus_) return;
    // Stored before anyone is told, so a listener that asks connectionStatus() or isConnected()
    // inside the notice gets the new value.
    const Music::ConnectionStatus old = std::exchange(connectionStatus_, status);
    KXLogInfo("[%s] Connection status was changed [%s] -> [%s]", kTag, KX::Debug::debugInfo(old).c_str(),
              KX::Debug::debugInfo(status).c_str());
    listeners_.notifyNow([this, old, status](KXMusicDeviceManagerListener& listener) {
        listener.musicDeviceManagerDidChangeConnectionStatus(*this, old, status);
    });
}

void KXMusicDeviceManager::musicDeviceDidChangeConnectionStatus(const Device& device, Music::ConnectionStatus,
                                                                Music::ConnectionStatus to) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicDeviceManager");
    // The null check matters: an unregistered bridge holds null too, and two nulls would compare
    // equal. The reported old status goes unused, since listeners are given the stored one.
    if (!device || device != deviceListener_.device()) return;
    setConnectionStatus(to);
}
