// The music services' active state and device binding, with real engine devices.

#include "desktop/Music/Sources/Services/KXMusicService.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/ClientCommon/Music/Engine/KorvexMusicDevice.h"

namespace {

using Device = KXMusicDeviceService::Device;

// Records each hook as it is called, with what the service answered inside it.
class RecordingService : public KXMusicDeviceService {
public:
    // One entry per hook, in call order. A hook that finds the service in an unexpected state
    // records a different text, so comparing the whole list checks order and state together.
    std::vector<std::string> calls;
    std::vector<Device> bound, unbound;

protected:
    // The flag is read inside the hook: the service has to store the new state before it calls
    // out.
    void onActivated() override { calls.push_back(isActive() ? "activated" : "activated while inactive"); }
    void onDeactivated() override { calls.push_back(isActive() ? "deactivated while active" : "deactivated"); }
    void onBoundToDevice(const Device& device) override {
        // The new device must already be the service's device when this hook runs, so that a
        // subclass can use either one.
        calls.push_back(this->device() == device ? "bound" : "bound before the pointer changed");
        bound.push_back(device);
    }
    void onUnboundFromDevice(const Device& device) override {
        calls.push_back("unbound");
        unbound.push_back(device);
    }
};

class MusicServiceTest : public ::testing::Test {
protected:
    void TearDown() override {
        // Both devices are terminated after each test, whether or not it bound them.
        for (const auto& device : {a, b}) device->terminate();
    }
    Device a = Music::KorvexMusicDevice::createPtr({});
    Device b = Music::KorvexMusicDevice::createPtr({});
};

TEST_F(MusicServiceTest, TheActiveStateCallsItsHookOnlyWhenItChanges) {
    RecordingService service;
    EXPECT_FALSE(service.isActive());
    // False on a service that is already inactive is no change, so these four calls leave just two
    // entries.
    service.setIsActive(false);
    service.setIsActive(true);
    service.setIsActive(true);
    service.setIsActive(false);
    EXPECT_EQ(service.calls, (std::vector<std::string>{"activated", "deactivated"}));
}

TEST_F(MusicServiceTest, AnInactiveServiceIsNeverBoundButCanBeUnbound) {
    RecordingService service;
    service.bindToDevice(a);
    EXPECT_FALSE(service.isBoundToDevice());
    EXPECT_TRUE(service.calls.empty());

    service.setIsActive(true);
    service.bindToDevice(a);
    // Deactivating adds its own entry but no "unbound".
    service.setIsActive(false);
    EXPECT_TRUE(service.isBoundToDevice()) << "deactivating alone keeps the device; the context unbinds first";
    service.bindToDevice(b);
    EXPECT_EQ(service.device(), a) << "an inactive service binds nothing new";
    // Null is let through even while inactive; otherwise a deactivated service could not give up
    // its device.
    service.bindToDevice(nullptr);
    EXPECT_FALSE(service.isBoundToDevice());
    EXPECT_EQ(service.calls, (std::vector<std::string>{"activated", "bound", "deactivated", "unbound"}));
    EXPECT_EQ(service.unbound, std::vector<Device>{a});
}

TEST_F(MusicServiceTest, ReplacingADeviceUnbindsTheOldOneFirst) {
    RecordingService service;
    service.setIsActive(true);
    service.bindToDevice(a);
    // Binding the same device again adds neither an "unbound" nor a second "bound".
    service.bindToDevice(a);
    service.bindToDevice(b);
    EXPECT_EQ(service.device(), b);
    EXPECT_EQ(service.calls, (std::vector<std::string>{"activated", "bound", "unbound", "bound"}));
    EXPECT_EQ(service.bound, (std::vector<Device>{a, b}));
    EXPECT_EQ(service.unbound, std::vector<Device>{a});
    service.bindToDevice(nullptr);
    // With nothing bound, null calls no hook: b is listed once.
    service.bindToDevice(nullptr);
    EXPECT_EQ(service.unbound, (std::vector<Device>{a, b}));
    // The recorder's lists hold shared pointers too and would raise the count below.
    service.bound.clear();
    service.unbound.clear();
    EXPECT_EQ(b.use_count(), 1) << "the fixture holds it, the unbound service no more";
}

}  // namespace
