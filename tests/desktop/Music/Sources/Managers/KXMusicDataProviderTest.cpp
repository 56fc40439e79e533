// The device data provider over real engine devices: what it takes when it
// binds, what the engine's publications change, and what activation resets.
// The engine publishes through the device's own provider, as its services do.

#include "desktop/Music/Sources/Managers/KXMusicDataProvider.h"

#include <gtest/gtest.h>

#include "common/ClientCommon/Music/Engine/KorvexMusicDevice.h"
#include "tests/desktop/Music/Sources/Managers/ManagersTestSupport.h"

namespace {

using managerstest::runUntil;

struct CountingListener : KXMusicDataProviderListener {
    KXMusicDataProvider* provider = nullptr;
    std::vector<Music::DeviceDataPtr> seen;  // the data each notice found
    void musicDataProviderDidUpdate(KXMusicDataProvider& sender) override {
        EXPECT_EQ(&sender, provider);
        seen.push_back(sender.currentData());
    }
};

class KXMusicDataProviderTest : public ::testing::Test {
protected:
    void SetUp() override {
        listener_.provider = &provider_;
        provider_.registerListener(&listener_);
        provider_.setIsActive(true);
    }
    void TearDown() override {
        provider_.unregisterListener(&listener_);
        for (const auto& device : {a_, b_}) device->terminate();
    }

    // What the engine's services do when they publish a new picture.
    static Music::DeviceDataPtr publish(const KXMusicDeviceService::Device& device) {
        auto data = Music::DeviceData::create({}, nullptr);
        std::static_pointer_cast<Music::MutableDeviceDataProvider>(device->getDataProvider())->setDeviceData(data);
        return data;
    }
    // Lets every report already posted arrive.
    static void deliver() { platform::EventLoop::main().drain(); }

    KXMusicDeviceService::Device a_ = Music::KorvexMusicDevice::createPtr({});
    KXMusicDeviceService::Device b_ = Music::KorvexMusicDevice::createPtr({});
    KXMusicDataProvider provider_;
    CountingListener listener_;
};

TEST_F(KXMusicDataProviderTest, BindingAProviderWithoutDataSendsNothingAndEachNewPictureNotifiesOnce) {
    provider_.bindToDevice(a_);
    deliver();
    EXPECT_EQ(provider_.currentData(), nullptr);
    EXPECT_TRUE(listener_.seen.empty());

    const auto first = publish(a_);
    ASSERT_TRUE(runUntil([&] { return !listener_.seen.empty(); }));
    EXPECT_EQ(listener_.seen, std::vector<Music::DeviceDataPtr>{first});

    // Two publications before the main loop runs: both reports find the
    // second picture, which is told once.
    publish(a_);
    const auto third = publish(a_);
    ASSERT_TRUE(runUntil([&] { return provider_.currentData() == third; }));
    deliver();
    EXPECT_EQ(listener_.seen, (std::vector<Music::DeviceDataPtr>{first, third}));
}

TEST_F(KXMusicDataProviderTest, BindingTakesTheDataAlreadyThereAndUnbindingKeepsIt) {
    const auto held = publish(a_);
    provider_.bindToDevice(a_);
    EXPECT_EQ(provider_.currentData(), held);  // inside the call
    EXPECT_EQ(listener_.seen, std::vector<Music::DeviceDataPtr>{held});

    // A report on its way when the device is unbound reaches nobody, and
    // neither do later ones.
    publish(a_);
    provider_.bindToDevice(nullptr);
    publish(a_);
    deliver();
    EXPECT_EQ(provider_.currentData(), held);
    EXPECT_EQ(listener_.seen.size(), 1u);

    // Another device: only its reports count.
    provider_.bindToDevice(b_);
    publish(a_);
    const auto fromB = publish(b_);
    ASSERT_TRUE(runUntil([&] { return provider_.currentData() == fromB; }));
    deliver();
    EXPECT_EQ(listener_.seen, (std::vector<Music::DeviceDataPtr>{held, fromB}));
}

TEST_F(KXMusicDataProviderTest, ActivationChangesDropTheData) {
    const auto held = publish(a_);
    provider_.bindToDevice(a_);
    ASSERT_EQ(provider_.currentData(), held);

    provider_.setIsActive(false);
    EXPECT_EQ(provider_.currentData(), nullptr);
    EXPECT_EQ(listener_.seen, (std::vector<Music::DeviceDataPtr>{held, nullptr}));
    // Null again: nobody is told.
    provider_.setIsActive(true);
    EXPECT_EQ(listener_.seen.size(), 2u);

    // Data kept over an unbinding goes at the next activation change.
    provider_.bindToDevice(nullptr);
    provider_.bindToDevice(a_);
    EXPECT_EQ(provider_.currentData(), held);
    provider_.bindToDevice(nullptr);
    provider_.setIsActive(false);
    EXPECT_EQ(provider_.currentData(), nullptr);
    EXPECT_EQ(listener_.seen, (std::vector<Music::DeviceDataPtr>{held, nullptr, held, nullptr}));
}

}  // namespace
