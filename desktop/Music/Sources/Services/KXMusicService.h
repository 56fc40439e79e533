#pragma once
// The two bases of the music context's long-lived workers.
//
// KXMusicService has an active state that follows the music login;
// KXMusicDeviceService adds a binding to the current engine device, which
// follows the device manager.
//
// Guarantees:
// - Main thread only; neither base starts work of its own.
// - setIsActive() calls onActivated()/onDeactivated() only when the state
//   changes, after the new state is stored (isActive() answers it inside the
//   hook).
// - An inactive device service can be unbound but never bound: binding a
//   device while inactive does nothing and calls no hook.
// - Replacing a device calls onUnboundFromDevice(old) before
//   onBoundToDevice(new); the pointer is replaced before either hook runs.
// - A service holds its device by shared pointer while bound and lets it go
//   when unbound; it never terminates the device (the device manager does).

#include <memory>

namespace Music {
class KorvexMusicDevice;
}

class KXMusicService {
public:
    virtual ~KXMusicService() = default;

    bool isActive() const { return isActive_; }
    void setIsActive(bool active);

protected:
    virtual void onActivated() {}
    virtual void onDeactivated() {}

private:
    bool isActive_ = false;
};

class KXMusicDeviceService : public KXMusicService {
public:
    using Device = std::shared_ptr<Music::KorvexMusicDevice>;

    // Null unbinds. See the guarantees above for what happens while inactive.
    void bindToDevice(const Device& device);
    bool isBoundToDevice() const { return device_ != nullptr; }
    const Device& device() const { return device_; }

protected:
    virtual void onBoundToDevice(const Device&) {}
    virtual void onUnboundFromDevice(const Device&) {}

private:
    Device device_;
};
