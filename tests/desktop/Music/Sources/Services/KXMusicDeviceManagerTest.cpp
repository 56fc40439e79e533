// The device manager on real engine devices without a watch (a repair goes
// connecting, then fails for want of a tracker): a new device on every
// rebind with the old one terminated, the status followed through the
// bridge, what unbind and destruction tell, reports of devices no longer
// current, the status texts and the log lines.

#include "desktop/Music/Sources/Services/KXMusicDeviceManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "common/Logging/Log.h"
#include "common/Logging/RecordingLogSink.h"
#include "tests/desktop/Music/Sources/Services/ServicesTestSupport.h"

using servicestest::deliverPosted;
using servicestest::ManagerRecorder;
using servicestest::runUntil;
using CS = Music::ConnectionStatus;
using Strings = std::vector<std::string>;

namespace {

const CS kDisconnected{};
// Differs from kDisconnected only in its reason, yet the manager counts going from one to the
// other as a status change.
const CS kRefreshFailed{CS::STATE_DISCONNECTED, CS::REASON_REFRESH_FAILED};
const CS kConnected{CS::STATE_CONNECTED, CS::REASON_NONE};

// Keeps each device it is told of, in order. An unbind is recorded as a null entry, so the size of
// the list is the number of calls.
class RecordingDelegate : public KXMusicDeviceManagerDelegate {
public:
    void musicDeviceManagerDidChangeDevice(KXMusicDeviceManager& manager,
                                           const std::shared_ptr<Music::KorvexMusicDevice>& device) override {
        // Told after the manager holds the device and its status.
        EXPECT_EQ(manager.currentDevice(), device);
        devices.push_back(device);
    }
    // Shared ownership keeps replaced devices alive, so a test can compare them after the manager
    // has let go.
    std::vector<std::shared_ptr<Music::KorvexMusicDevice>> devices;
};

class KXMusicDeviceManagerTest : public ::testing::Test {
protected:
    // Delegate and recorder are attached before any rebind, so a test's first "device" notice is
    // already in the lists.
    void SetUp() override {
        manager.setDelegate(&delegate);
        manager.registerListener(&recorder);
        // Values other than the defaults, so that finding them after a rebind, or an empty
        // ConnectionParams after an unbind, proves something.
        params.connectionParams = WebDav::ConnectionParams{"https://192.0.2.7:443", "00ff", true};
    }
    // The recorder is a member declared before the manager; it is taken off the list here, while
    // both still exist.
    void TearDown() override { manager.unregisterListener(&recorder); }

    // Lets the current device try to connect and fail.
    void failOnce() {
        // A failed ASSERT leaves only this helper, not the calling test, which goes on to its own
        // checks.
        ASSERT_TRUE(manager.connect());
        // The wait is on the manager's status, not the device's: the failure counts once it has
        // travelled through the bridge and been stored.
        ASSERT_TRUE(runUntil([&] { return manager.connectionStatus() == kRefreshFailed; }));
    }
    // Matches the whole text and the level exactly, so the expected string needs the bracketed
    // class prefix too. The records are taken once, so that both iterators belong to the same
    // vector.
    bool logs(const std::string& text, int level) const {
        const auto records = sink->records();
        return std::any_of(records.begin(), records.end(),
                           [&](const auto& record) { return record.text == text && record.level == level; });
    }

    std::shared_ptr<KX::Log::RecordingLogSink> sink = std::make_shared<KX::Log::RecordingLogSink>();
    // Needs the sink above to be constructed first. Members are built in the order of declaration,
    // so these two must not be swapped.
    KX::Log::ScopedSink scopedSink{KX::Log::Channel::Service, sink};
    Music::MusicSessionParams params;
    RecordingDelegate delegate;
    ManagerRecorder recorder;
    // Declared last and therefore destroyed first, while the delegate, the recorder and the log
    // sink it may still use are alive.
    KXMusicDeviceManager manager;
};

TEST_F(KXMusicDeviceManagerTest, EveryRebindMakesANewDeviceAndTerminatesTheOldOne) {
    ASSERT_TRUE(manager.rebindWithSessionParams(params));
    const auto first = manager.currentDevice();
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(manager.rebindWithSessionParams(params));  // the same parameters
    const auto second = manager.currentDevice();
    ASSERT_NE(second, nullptr);

    EXPECT_NE(first, second);
    // The device itself reads terminated at once; its report to the manager is still waiting to be
    // delivered, which is why the status is checked again after deliverPosted.
    EXPECT_EQ(first->getConnectionStatus().state_, CS::STATE_TERMINATED);
    EXPECT_EQ(second->getConnectionStatus(), kDisconnected);
    EXPECT_EQ(delegate.devices, (std::vector<std::shared_ptr<Music::KorvexMusicDevice>>{first, second}));
    EXPECT_EQ(recorder.heard, (Strings{"device", "device"}));  // both disconnected: no status change
    ASSERT_TRUE(manager.currentSessionParams());
    EXPECT_EQ(manager.currentSessionParams()->connectionParams, params.connectionParams);
    EXPECT_EQ(manager.currentConnectionParams(), second->getConnectionParams());

    // The old device's "terminated" was in flight: it reaches nobody.
    deliverPosted();
    EXPECT_EQ(manager.connectionStatus(), kDisconnected);
    // Still the two "device" notices from the rebinds: the late report from the first device added
    // no status notice.
    EXPECT_EQ(recorder.heard.size(), 2u);
    EXPECT_TRUE(logs("[KXMusicDeviceManager] rebind", LogLevelInfo));
    EXPECT_TRUE(logs("[KXMusicDeviceManager] Current device was changed", LogLevelExtended));
}

TEST_F(KXMusicDeviceManagerTest, FollowsTheCurrentDevicesStatusInTheEngineOrder) {
    // The refusal is silent as well: the list checked below starts with the "device" of the
    // rebind.
    EXPECT_FALSE(manager.connect());  // no device
    ASSERT_TRUE(manager.rebindWithSessionParams(params));
    failOnce();
    EXPECT_FALSE(manager.isConnected());
    EXPECT_EQ(recorder.heard, (Strings{"device", "disconnected(none) -> connecting(none)",
                                       "connecting(none) -> disconnected(refresh failed)"}));
    EXPECT_TRUE(logs("[KXMusicDeviceManager] Connection status was changed [disconnected(none)] -> [connecting(none)]",
                     LogLevelInfo));

    // A status equal to the stored one tells nobody.
    manager.setConnectionStatus(kRefreshFailed);
    // Three is the count from before: one device notice, then connecting, then the failure.
    EXPECT_EQ(recorder.heard.size(), 3u);
}

// Unbind leaves {disconnected, none}: a status notice only when the old
// status was another one, always before the device notice.
TEST_F(KXMusicDeviceManagerTest, UnbindEmptiesTheStatusAndTellsAChangeOnlyWhenThereIsOne) {
    struct Case {
        const char* what;
        bool failFirst;
        Strings heard;
    };
    // In the second row the state stays disconnected and only the reason goes from refresh failed
    // to none, which is enough for a status notice ahead of "device".
    const Case cases[] = {
        {"never tried", false, {"device"}},
        {"failed", true, {"disconnected(refresh failed) -> disconnected(none)", "device"}},
    };
    // Both rows run on the same manager, so the second also shows that a rebind works after an
    // unbind.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(manager.rebindWithSessionParams(params));
        // This reference keeps the device alive past the unbind, so its terminated state can still
        // be read.
        const auto device = manager.currentDevice();
        if (c.failFirst) failOnce();
        // Drops the notices of the rebind and of the failed attempt, leaving only what unbind
        // itself tells.
        recorder.heard.clear();
        delegate.devices.clear();

        manager.unbind();
        EXPECT_EQ(recorder.heard, c.heard);
        EXPECT_EQ(delegate.devices, (std::vector<std::shared_ptr<Music::KorvexMusicDevice>>{nullptr}));
        EXPECT_EQ(manager.connectionStatus(), kDisconnected);
        EXPECT_EQ(device->getConnectionStatus().state_, CS::STATE_TERMINATED);
        EXPECT_EQ(manager.currentDevice(), nullptr);
        EXPECT_FALSE(manager.currentSessionParams());
        EXPECT_EQ(manager.currentConnectionParams(), WebDav::ConnectionParams{});
        EXPECT_FALSE(manager.connect());

        manager.unbind();  // nothing left to unbind: nobody hears anything
        // Also lets the terminated report of the unbound device arrive, which must not add a
        // notice either.
        deliverPosted();
        EXPECT_EQ(recorder.heard, c.heard);
        EXPECT_EQ(delegate.devices.size(), 1u);
    }
    EXPECT_TRUE(logs("[KXMusicDeviceManager] unbind", LogLevelInfo));
}

TEST_F(KXMusicDeviceManagerTest, AReportFromADeviceNoLongerCurrentChangesNothing) {
    ASSERT_TRUE(manager.rebindWithSessionParams(params));
    const auto stale = manager.currentDevice();
    ASSERT_TRUE(manager.rebindWithSessionParams(params));
    recorder.heard.clear();

    // Called directly, without the bridge. The old status given matches the stored one and the new
    // one differs, so only the device can be the ground for ignoring the report.
    manager.musicDeviceDidChangeConnectionStatus(stale, kDisconnected, kConnected);
    manager.musicDeviceDidChangeConnectionStatus(nullptr, kDisconnected, kConnected);
    EXPECT_EQ(manager.connectionStatus(), kDisconnected);
    EXPECT_TRUE(recorder.heard.empty());

    // The same report for the current device is taken, which shows that the two before it were
    // dropped because of their device.
    manager.musicDeviceDidChangeConnectionStatus(manager.currentDevice(), kDisconnected, kConnected);
    EXPECT_TRUE(manager.isConnected());
    EXPECT_EQ(recorder.heard, (Strings{"disconnected(none) -> connected(none)"}));
}

TEST_F(KXMusicDeviceManagerTest, DestructionTerminatesTheDeviceAndTellsNobody) {
    // A manager of its own, since the fixture's outlives the test body. It shares the fixture's
    // delegate and recorder, and both stay attached when it is destroyed.
    auto owned = std::make_unique<KXMusicDeviceManager>();
    owned->setDelegate(&delegate);
    owned->registerListener(&recorder);
    ASSERT_TRUE(owned->rebindWithSessionParams(params));
    const auto device = owned->currentDevice();
    recorder.heard.clear();
    delegate.devices.clear();

    owned.reset();
    EXPECT_EQ(device->getConnectionStatus().state_, CS::STATE_TERMINATED);
    // Whatever the termination posted is delivered now, with the manager already gone, and must
    // reach neither the recorder nor the delegate.
    deliverPosted();
    EXPECT_TRUE(recorder.heard.empty());
    EXPECT_TRUE(delegate.devices.empty());
}

// A listener that goes away inside a notice: the others still hear it, the
// one gone hears nothing more.
TEST_F(KXMusicDeviceManagerTest, AListenerMayUnregisterInsideANotice) {
    ManagerRecorder leaving;
    // Takes itself off the list while the manager is still giving out the notice, so the manager's
    // loop has to cope with its listeners changing underneath it.
    leaving.onNotice = [&] { manager.unregisterListener(&leaving); };
    manager.registerListener(&leaving);
    ASSERT_TRUE(manager.rebindWithSessionParams(params));
    failOnce();
    EXPECT_EQ(leaving.heard, (Strings{"device"}));
    // The device notice plus the two status changes of failOnce; the listener that left has only
    // the first of them.
    EXPECT_EQ(recorder.heard.size(), 3u);
    EXPECT_FALSE(manager.hasListener(&leaving));
}

TEST(ConnectionStatusDebugInfoTest, StateAndReasonLabels) {
    struct Case {
        CS status;
        const char* text;
    };
    // State and reason are labelled independently: connecting still shows its sync failed reason,
    // and in the last row 7 and -1 each fall back to "unknown".
    const Case cases[] = {
        {{CS::STATE_CONNECTED, CS::REASON_NONE}, "connected(none)"},
        {{CS::STATE_DISCONNECTED, CS::REASON_REFRESH_FAILED}, "disconnected(refresh failed)"},
        {{CS::STATE_CONNECTING, CS::REASON_SYNC_FAILED}, "connecting(sync failed)"},
        {{CS::STATE_TERMINATED, CS::REASON_NONE}, "terminated(none)"},
        {{static_cast<CS::State>(7), static_cast<CS::DisconnectionReason>(-1)}, "unknown(unknown)"},
    };
    for (const auto& c : cases) EXPECT_EQ(KX::Debug::debugInfo(c.status), c.text);
}

}  // namespace
