// The automatic connection on a real device manager: the retry cycle against
// an engine device that cannot connect (no tracker), start and stop by
// status, an immediate attempt for a new device, and what a stopped or
// destroyed controller leaves alone.

#include "desktop/Music/Sources/Services/KXDeviceAutoConnectionController.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/desktop/Music/Sources/Services/ServicesTestSupport.h"

using servicestest::deliverPosted;
using servicestest::ManagerRecorder;
using servicestest::runUntil;
using CS = Music::ConnectionStatus;

namespace {

const CS kDisconnected{};
const CS kConnecting{CS::STATE_CONNECTING, CS::REASON_NONE};
const CS kConnected{CS::STATE_CONNECTED, CS::REASON_NONE};

class RecordingDelegate : public KXDeviceAutoConnectionControllerDelegate {
public:
    void autoConnectionControllerDidStart(KXDeviceAutoConnectionController& controller) override {
        EXPECT_TRUE(controller.isStarted());
        ++started;
    }
    void autoConnectionControllerDidFinish(KXDeviceAutoConnectionController& controller) override {
        EXPECT_FALSE(controller.isStarted());
        ++finished;
        if (onFinish) onFinish();
    }
    int started = 0;
    int finished = 0;
    std::function<void()> onFinish;
};

class KXDeviceAutoConnectionControllerTest : public ::testing::Test {
protected:
    // A controller retrying every RETRY seconds, with the test's delegate.
    void make(double retry) {
        controller = KXDeviceAutoConnectionController::controllerWithDeviceManager(manager, retry);
        controller->setDelegate(&delegate);
    }
    // Whether the controller is registered on the manager.
    bool listening() const { return manager.hasListener(controller.get()); }

    KXMusicDeviceManager manager;
    RecordingDelegate delegate;
    std::shared_ptr<KXDeviceAutoConnectionController> controller;
};

// Disconnected arms the timer, its fire asks for a connection, connecting
// disarms it, the failure arms it again; a connected status stops it all.
TEST_F(KXDeviceAutoConnectionControllerTest, RetriesWhileDisconnectedAndStopsWhenConnected) {
    ASSERT_TRUE(manager.rebindWithSessionParams({}));
    make(0.02);
    ASSERT_TRUE(controller->startIfNeeded());
    EXPECT_EQ(delegate.started, 1);
    EXPECT_TRUE(controller->isRetryScheduled());
    EXPECT_TRUE(listening());

    // Registered after the controller: hears each change once it has acted.
    struct Seen {
        CS::State state;
        bool armed;
    };
    std::vector<Seen> seen;
    ManagerRecorder watcher;
    watcher.onNotice = [&] { seen.push_back({manager.connectionStatus().state_, controller->isRetryScheduled()}); };
    manager.registerListener(&watcher);
    constexpr size_t kAttempts = 3;
    ASSERT_TRUE(runUntil([&] { return seen.size() >= 2 * kAttempts; }));
    manager.unregisterListener(&watcher);
    for (size_t i = 0; i < 2 * kAttempts; ++i) {
        SCOPED_TRACE(i);
        const bool connecting = i % 2 == 0;
        EXPECT_EQ(seen[i].state, connecting ? CS::STATE_CONNECTING : CS::STATE_DISCONNECTED);
        EXPECT_EQ(seen[i].armed, !connecting);
    }

    manager.setConnectionStatus(kConnected);
    EXPECT_FALSE(controller->isStarted());
    EXPECT_FALSE(controller->isRetryScheduled());
    EXPECT_FALSE(listening());
    EXPECT_EQ(delegate.finished, 1);
}

TEST_F(KXDeviceAutoConnectionControllerTest, StartingWhileConnectedIsRefusedSilently) {
    make(0.02);
    manager.setConnectionStatus(kConnected);
    EXPECT_FALSE(controller->startIfNeeded());
    EXPECT_FALSE(controller->isStarted());
    EXPECT_FALSE(listening());
    EXPECT_EQ(delegate.started, 0);
    EXPECT_EQ(delegate.finished, 0);
}

TEST_F(KXDeviceAutoConnectionControllerTest, StartedWhileConnectingArmsTheTimerOnlyOnceDisconnected) {
    make(3600);
    manager.setConnectionStatus(kConnecting);
    ASSERT_TRUE(controller->startIfNeeded());
    EXPECT_FALSE(controller->isRetryScheduled());
    EXPECT_TRUE(controller->startIfNeeded());  // already started: nothing more
    EXPECT_EQ(delegate.started, 1);

    manager.setConnectionStatus(kDisconnected);
    EXPECT_TRUE(controller->isRetryScheduled());
    // No device: the manager refuses, and the timer is armed again.
    EXPECT_TRUE(controller->connectNow());
    EXPECT_TRUE(controller->isRetryScheduled());

    controller->stop();
    controller->stop();
    EXPECT_EQ(delegate.finished, 1);
    EXPECT_FALSE(controller->isRetryScheduled());
    EXPECT_FALSE(listening());
}

// An attempt someone else started while the timer waits: no retry while it
// runs, the next one armed when it fails.
TEST_F(KXDeviceAutoConnectionControllerTest, AnAttemptUnderWayDisarmsTheTimer) {
    make(3600);
    ASSERT_TRUE(controller->startIfNeeded());
    ASSERT_TRUE(controller->isRetryScheduled());
    manager.setConnectionStatus(kConnecting);
    EXPECT_FALSE(controller->isRetryScheduled());
    EXPECT_TRUE(controller->isStarted());
    manager.setConnectionStatus(kDisconnected);
    EXPECT_TRUE(controller->isRetryScheduled());
}

TEST_F(KXDeviceAutoConnectionControllerTest, AStoppedControllerLeavesTheDeviceAlone) {
    ASSERT_TRUE(manager.rebindWithSessionParams({}));
    make(0.01);
    EXPECT_FALSE(controller->connectNow());
    EXPECT_FALSE(controller->isRetryScheduled());
    deliverPosted();
    EXPECT_EQ(manager.currentDevice()->getConnectionStatus(), kDisconnected);
    EXPECT_EQ(manager.connectionStatus(), kDisconnected);
}

// With an interval far beyond the test, only the new device itself can have
// started the attempt.
TEST_F(KXDeviceAutoConnectionControllerTest, ANewDeviceIsAskedToConnectAtOnce) {
    make(3600);
    ASSERT_TRUE(controller->startIfNeeded());
    EXPECT_TRUE(controller->isRetryScheduled());
    ASSERT_TRUE(manager.rebindWithSessionParams({}));
    // Connecting, or the attempt already failed on the engine's thread.
    const CS asked = manager.currentDevice()->getConnectionStatus();
    EXPECT_TRUE(asked == kConnecting || asked.disconnectionReason_ == CS::REASON_REFRESH_FAILED);
    EXPECT_FALSE(controller->isRetryScheduled());
    // The attempt fails for want of a tracker: the next one is armed.
    ASSERT_TRUE(runUntil([&] { return manager.connectionStatus().disconnectionReason_ == CS::REASON_REFRESH_FAILED; }));
    EXPECT_TRUE(controller->isRetryScheduled());
}

TEST_F(KXDeviceAutoConnectionControllerTest, ADestroyedControllerLeavesTheManager) {
    make(0.01);
    ASSERT_TRUE(controller->startIfNeeded());
    auto* gone = controller.get();
    controller.reset();
    EXPECT_FALSE(manager.hasListener(gone));
    manager.setConnectionStatus(kConnecting);  // nobody left to tell
    EXPECT_EQ(delegate.finished, 0);
}

TEST_F(KXDeviceAutoConnectionControllerTest, TheDelegateMayDropTheControllerWhenItFinishes) {
    make(0.01);
    ASSERT_TRUE(controller->startIfNeeded());
    delegate.onFinish = [&] { controller.reset(); };
    ManagerRecorder later;
    manager.registerListener(&later);
    manager.setConnectionStatus(kConnected);
    EXPECT_EQ(controller, nullptr);
    EXPECT_EQ(delegate.finished, 1);
    EXPECT_EQ(later.heard.size(), 1u);  // the notice went on to the others
    manager.unregisterListener(&later);
}

}  // namespace
