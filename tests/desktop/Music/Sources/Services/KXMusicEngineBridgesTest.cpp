// The bridges from the engine's reports to the main loop, on real engine
// services, devices and data providers: reports arrive on the main loop in
// the engine's order and never inside the engine's call; unregistering (or
// registering elsewhere) drops what is still in flight; registering the same
// service again only changes the delegate; a terminated device refuses the
// bridge; an owner may go inside its delegate's call.

#include "desktop/Music/Sources/Services/KXMusicEngineBridges.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/ClientCommon/Music/Engine/DeviceDataProvider.h"
#include "platform/base/EventLoop.h"
#include "tests/common/ClientCommon/Music/Engine/EngineTestData.h"
#include "tests/desktop/Music/Sources/Services/ServicesTestSupport.h"

using S = Music::Service::State;
using CS = Music::ConnectionStatus;

using servicestest::deliverPosted;
using servicestest::runUntil;

namespace {

std::string text(S from, S to) { return std::to_string(from) + ">" + std::to_string(to); }

// Records what reaches it, each entry as "state>state" or the message's name.
class SyncDelegate : public KXMusicSyncServiceListenerDelegate {
public:
    void musicSyncServiceDidChangeState(const std::shared_ptr<Music::SyncService>& s, S from, S to) override {
        add(s, text(from, to));
    }
    void musicSyncServiceDidStartOperation(const std::shared_ptr<Music::SyncService>& s,
                                           const std::shared_ptr<Music::SyncServiceOperation>& op) override {
        add(s, "started " + op->getPlaylistId());
    }
    void musicSyncServiceDidFinishOperation(const std::shared_ptr<Music::SyncService>& s,
                                            const std::shared_ptr<Music::SyncServiceOperation>& op) override {
        add(s, "finished " + op->getPlaylistId());
    }
    void musicSyncServiceDidChangePendingOperations(const std::shared_ptr<Music::SyncService>& s) override {
        add(s, "pending");
    }

    std::vector<std::string> heard;
    std::vector<std::shared_ptr<Music::SyncService>> services;
    std::function<void()> onReport;

private:
    void add(const std::shared_ptr<Music::SyncService>& service, std::string what) {
        EXPECT_TRUE(platform::isMainThread());
        heard.push_back(std::move(what));
        services.push_back(service);
        if (onReport) onReport();
    }
};

class RefreshDelegate : public KXMusicRefreshServiceListenerDelegate {
public:
    void musicRefreshServiceDidChangeState(const std::shared_ptr<Music::RefreshService>&, S from, S to,
                                           const Music::RefreshService::Status& status) override {
        EXPECT_TRUE(platform::isMainThread());
        heard.push_back(text(from, to));
        statuses.push_back(status);
    }
    std::vector<std::string> heard;
    std::vector<Music::RefreshService::Status> statuses;
};

class DeviceDelegate : public KXMusicDeviceListenerDelegate {
public:
    void musicDeviceDidChangeConnectionStatus(const std::shared_ptr<Music::KorvexMusicDevice>& device, CS,
                                              CS to) override {
        EXPECT_TRUE(platform::isMainThread());
        devices.push_back(device);
        heard.push_back(to);
    }
    std::vector<std::shared_ptr<Music::KorvexMusicDevice>> devices;
    std::vector<CS> heard;
};

// Services over a worker that never starts: a request stays pending until
// the test cancels it, and every report is made on the calling thread.
class EngineBridgesTest : public ::testing::Test {
protected:
    std::shared_ptr<Music::ServiceRunLoop> loop = std::make_shared<Music::ServiceRunLoop>();
    std::shared_ptr<Music::MutableDeviceDataProvider> provider = Music::MutableDeviceDataProvider::createPtr();
    std::shared_ptr<Music::RefreshService> refresh = Music::RefreshService::createPtr(loop, provider);
    std::shared_ptr<Music::SyncService> sync = Music::SyncService::createPtr(loop, provider);

    // One request and its cancellation: IDLE>PENDING, PENDING>IDLE.
    void requestAndCancel() {
        ASSERT_TRUE(refresh->reloadPlaylists());
        refresh->cancel();
    }
    // The sync service's engine listener (the bridge's), as the engine calls it.
    std::shared_ptr<Music::SyncServiceListener> syncEngineListener() {
        const auto listeners = sync->getListeners();
        return listeners.size() == 1 ? *listeners.begin() : nullptr;
    }
};

const std::string kPending = text(Music::Service::STATE_IDLE, Music::Service::STATE_PENDING);
const std::string kCancelled = text(Music::Service::STATE_PENDING, Music::Service::STATE_IDLE);
const std::string kInvalid = text(Music::Service::STATE_IDLE, Music::Service::STATE_INVALID);

TEST_F(EngineBridgesTest, ReportsArriveOnTheMainLoopInTheEngineOrderWithTheStatusOfTheirChange) {
    KXMusicRefreshServiceListener bridge;
    RefreshDelegate delegate;
    ASSERT_TRUE(bridge.registerForService(refresh, &delegate));
    EXPECT_TRUE(bridge.isRegistered());
    EXPECT_EQ(bridge.service(), refresh);

    constexpr int kCycles = 50;
    for (int i = 0; i < kCycles; ++i) requestAndCancel();
    // The last change comes from another thread, after all of those.
    std::thread([this] { refresh->invalidate(); }).join();
    EXPECT_TRUE(delegate.heard.empty());  // never inside the engine's call

    ASSERT_TRUE(runUntil([&] { return delegate.heard.size() == 2 * kCycles + 1; }));
    for (int i = 0; i < kCycles; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(delegate.heard[2 * i], kPending);
        EXPECT_EQ(delegate.heard[2 * i + 1], kCancelled);
        // Read inside the change: pending without a result, then the cancellation.
        EXPECT_EQ(delegate.statuses[2 * i].state, Music::Service::STATE_PENDING);
        EXPECT_EQ(delegate.statuses[2 * i].lastResult, nullptr);
        ASSERT_NE(delegate.statuses[2 * i + 1].lastResult, nullptr);
        EXPECT_EQ(delegate.statuses[2 * i + 1].lastResult->getType(), Music::ServiceResult::CANCELLED);
    }
    EXPECT_EQ(delegate.heard.back(), kInvalid);
}

TEST_F(EngineBridgesTest, EverySyncReportReachesItsMessageInOrder) {
    KXMusicSyncServiceListener bridge;
    SyncDelegate delegate;
    ASSERT_TRUE(bridge.registerForService(sync, &delegate));
    const auto engineSide = syncEngineListener();
    ASSERT_NE(engineSide, nullptr);
    const auto operation = Music::SyncServiceOperation::createForDelete(
        enginetest::remotePlaylist("Road", enginetest::identity("A"), "/personal/Road", {}));

    // As a run reports them, from the watch's worker.
    std::thread([&] {
        engineSide->onStateChanged(sync, Music::Service::STATE_PENDING, Music::Service::STATE_RUNNING);
        engineSide->onPendingOperationsChanged(sync);
        engineSide->onOperationStarted(sync, operation);
        engineSide->onOperationFinished(sync, operation);
    }).join();

    ASSERT_TRUE(runUntil([&] { return delegate.heard.size() == 4; }));
    EXPECT_EQ(delegate.heard, (std::vector<std::string>{
                                  text(Music::Service::STATE_PENDING, Music::Service::STATE_RUNNING), "pending",
                                  "started " + operation->getPlaylistId(), "finished " + operation->getPlaylistId()}));
    for (const auto& service : delegate.services) EXPECT_EQ(service, sync);
}

// Each way of tearing a bridge down while reports are in flight: those
// reports and every later one reach nobody.
TEST_F(EngineBridgesTest, ReportsInFlightWhenTheBridgeIsTornDownReachNobody) {
    const auto other = Music::SyncService::createPtr(loop, provider);
    struct Case {
        const char* what;
        std::function<void(KXMusicSyncServiceListener&, SyncDelegate&)> tearDown;
    };
    const Case cases[] = {
        {"unregister", [](auto& bridge, auto&) { bridge.unregister(); }},
        {"registered on another service",
         [&](auto& bridge, auto& d) { ASSERT_TRUE(bridge.registerForService(other, &d)); }},
        {"null delegate", [&](auto& bridge, auto&) { EXPECT_FALSE(bridge.registerForService(sync, nullptr)); }},
        {"null service", [](auto& bridge, auto& d) { EXPECT_FALSE(bridge.registerForService(nullptr, &d)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KXMusicSyncServiceListener bridge;
        SyncDelegate delegate;
        ASSERT_TRUE(bridge.registerForService(sync, &delegate));
        const auto engineSide = syncEngineListener();
        ASSERT_NE(engineSide, nullptr);
        std::thread([&] { engineSide->onPendingOperationsChanged(sync); }).join();

        c.tearDown(bridge, delegate);
        // The engine may still hold its listener a little and report late.
        engineSide->onPendingOperationsChanged(sync);
        deliverPosted();
        EXPECT_TRUE(delegate.heard.empty());
        EXPECT_EQ(sync->getListeners().size(), 0u);
        EXPECT_EQ(bridge.isRegistered(), bridge.service() == other);
        bridge.unregister();
    }
}

TEST_F(EngineBridgesTest, RegisteringTheSameServiceAgainOnlyChangesTheDelegate) {
    KXMusicRefreshServiceListener bridge;
    RefreshDelegate first, second;
    ASSERT_TRUE(bridge.registerForService(refresh, &first));
    const auto listeners = refresh->getListeners();
    ASSERT_EQ(listeners.size(), 1u);

    ASSERT_TRUE(refresh->reloadPlaylists());  // in flight while the delegate changes
    ASSERT_TRUE(bridge.registerForService(refresh, &second));
    EXPECT_EQ(refresh->getListeners(), listeners);  // the same engine listener
    refresh->cancel();

    ASSERT_TRUE(runUntil([&] { return second.heard.size() == 2; }));
    EXPECT_EQ(second.heard, (std::vector<std::string>{kPending, kCancelled}));
    EXPECT_TRUE(first.heard.empty());
}

TEST_F(EngineBridgesTest, AnOwnerDestroyedInsideItsDelegatesCallHearsNoMore) {
    auto bridge = std::make_unique<KXMusicSyncServiceListener>();
    SyncDelegate delegate;
    delegate.onReport = [&] { bridge.reset(); };
    ASSERT_TRUE(bridge->registerForService(sync, &delegate));
    const auto engineSide = syncEngineListener();
    ASSERT_NE(engineSide, nullptr);
    for (int i = 0; i < 3; ++i) engineSide->onPendingOperationsChanged(sync);

    deliverPosted();
    EXPECT_EQ(delegate.heard, std::vector<std::string>{"pending"});
    EXPECT_EQ(bridge, nullptr);
    EXPECT_TRUE(sync->getListeners().empty());
}

// A device without a tracker: a repair goes connecting on the main thread
// and fails on the device's worker; terminating is the last report.
TEST(EngineDeviceBridgeTest, StatusChangesArriveInOrderAndATerminatedDeviceRefusesTheBridge) {
    const auto device = Music::KorvexMusicDevice::createPtr(Music::MusicSessionParams{});
    KXMusicDeviceListener bridge;
    DeviceDelegate delegate;
    ASSERT_TRUE(bridge.registerForDevice(device, &delegate));
    EXPECT_EQ(bridge.device(), device);

    ASSERT_TRUE(device->repairConnection());
    const CS failed{CS::STATE_DISCONNECTED, CS::REASON_REFRESH_FAILED};
    ASSERT_TRUE(runUntil([&] { return delegate.heard.size() == 2; }));
    device->terminate();
    ASSERT_TRUE(runUntil([&] { return delegate.heard.size() == 3; }));
    EXPECT_EQ(
        delegate.heard,
        (std::vector<CS>{{CS::STATE_CONNECTING, CS::REASON_NONE}, failed, {CS::STATE_TERMINATED, CS::REASON_NONE}}));
    for (const auto& reported : delegate.devices) EXPECT_EQ(reported, device);

    // A bridge moved to the terminated device is refused and left unregistered.
    const auto live = Music::KorvexMusicDevice::createPtr(Music::MusicSessionParams{});
    KXMusicDeviceListener other;
    DeviceDelegate late;
    ASSERT_TRUE(other.registerForDevice(live, &late));
    EXPECT_FALSE(other.registerForDevice(device, &late));
    EXPECT_FALSE(other.isRegistered());
    EXPECT_EQ(other.device(), nullptr);
    live->terminate();
    deliverPosted();
    EXPECT_TRUE(late.heard.empty());
}

TEST(EngineDataProviderBridgeTest, HandsTheNewestDataToTheReceiverUntilDetached) {
    const auto provider = Music::MutableDeviceDataProvider::createPtr();
    std::vector<Music::DeviceDataPtr> received;
    const auto bridge = KXDeviceDataProviderInternalListener::create([&](const Music::DeviceDataPtr& data) {
        EXPECT_TRUE(platform::isMainThread());
        received.push_back(data);
    });
    provider->registerListener(bridge);
    const auto first = Music::DeviceData::create({}, nullptr);
    const auto second = Music::DeviceData::create({}, nullptr);
    std::thread([&] {
        provider->setDeviceData(first);
        provider->setDeviceData(second);
    }).join();
    EXPECT_TRUE(received.empty());
    ASSERT_TRUE(runUntil([&] { return received.size() == 2; }));
    // Read on the main loop: both reports find the newest picture.
    EXPECT_EQ(received, (std::vector<Music::DeviceDataPtr>{second, second}));

    provider->setDeviceData(first);
    bridge->detach();
    deliverPosted();
    EXPECT_EQ(received.size(), 2u);
    provider->unregisterListener(bridge);
}

}  // namespace
