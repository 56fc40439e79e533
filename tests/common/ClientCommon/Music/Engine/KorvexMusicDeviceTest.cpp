// The music device: its connection status through real runs against the
// WebDAV server and the web API stand-in, repair and terminate, the
// connection manager's reuse and replacement of connections, and the run
// loop handler's cache.

#include "common/ClientCommon/Music/Engine/KorvexMusicDevice.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "common/ClientCommon/Music/Engine/Tracker.h"
#include "common/ClientCommon/WebDAV/Connection.h"
#include "desktop/Music/Sources/WebDAV/KXWebDavAPI.h"
#include "tests/common/ClientCommon/Music/Engine/EngineTestData.h"
#include "tests/common/ClientCommon/Music/Engine/FakeSender.h"
#include "tests/common/ClientCommon/Music/Engine/ServicePeers.h"

using namespace Music;
using namespace enginetest;
using CS = ConnectionStatus;

namespace {

// Collects status changes for comparison with an expected sequence. The lock is needed because
// reports can arrive from a run's thread while the test thread reads.
class StatusRecorder : public KorvexMusicDevice::Listener {
public:
    void onConnectionStatusChanged(const std::shared_ptr<KorvexMusicDevice>&, CS from, CS to) override {
        std::lock_guard<std::mutex> lock(mutex_);
        changes_.emplace_back(from, to);
    }
    std::vector<CS> targets() const {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<CS> out;
        for (const auto& change : changes_) out.push_back(change.second);
        return out;
    }
    // The targets reported since the last call.
    std::vector<CS> take() {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<CS> out;
        // Starts where the last call stopped. Entries are never removed, so the saved index stays
        // valid, and a change reported during a step is seen once, by the take() after it.
        for (size_t i = taken_; i < changes_.size(); ++i) out.push_back(changes_[i].second);
        taken_ = changes_.size();
        return out;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::pair<CS, CS>> changes_;
    size_t taken_ = 0;
};

const CS disconnected{CS::STATE_DISCONNECTED, CS::REASON_NONE};
const CS refreshFailed{CS::STATE_DISCONNECTED, CS::REASON_REFRESH_FAILED};
const CS connected{CS::STATE_CONNECTED, CS::REASON_NONE};
const CS terminated{CS::STATE_TERMINATED, CS::REASON_NONE};
// A device that is connecting still carries the reason of its last disconnection, so the reason is
// a parameter here. It is cleared only on reaching the watch.
CS connecting(CS::DisconnectionReason reason) { return CS{CS::STATE_CONNECTING, reason}; }

// Prints state and reason as numbers, for failure messages only.
std::string describe(const std::vector<CS>& statuses) {
    std::string out;
    for (const auto& s : statuses)
        out += "{" + std::to_string(s.state_) + "," + std::to_string(s.disconnectionReason_) + "} ";
    return out;
}

class KorvexMusicDeviceTest : public ServicePeersSuite {
protected:
    // Registers the recorder before any run can start, so that the first change is already seen.
    // Tests that need the connection to be up call take() to discard the reports made on the way
    // there.
    std::shared_ptr<KorvexMusicDevice> deviceWithRecorder() {
        auto device = makeDevice();
        EXPECT_TRUE(device->registerListener(recorder));
        return device;
    }
    std::shared_ptr<StatusRecorder> recorder = std::make_shared<StatusRecorder>();
};

// The steps build on each other: each starts from the status the one before left, so they cannot
// be reordered. Repeating the successful run shows that a connected device reports nothing new,
// and the failing run after it shows a single change without a connecting phase.
TEST_F(KorvexMusicDeviceTest, StatusFollowsTheRefreshRuns) {
    const auto device = deviceWithRecorder();
    EXPECT_EQ(device->getConnectionStatus(), disconnected);
    struct Step {
        const char* what;
        bool watchOnAccount;
        std::vector<CS> reported;
    };
    const Step steps[] = {
        {"first run fails", false, {connecting(CS::REASON_NONE), refreshFailed}},
        {"failing again: queued, then failed", false, {connecting(CS::REASON_REFRESH_FAILED), refreshFailed}},
        {"a run that reaches the watch", true, {connecting(CS::REASON_REFRESH_FAILED), connected}},
        {"a successful run while connected changes nothing", true, {}},
        {"a failing run while connected: one change", false, {refreshFailed}},
        {"reconnected", true, {connecting(CS::REASON_REFRESH_FAILED), connected}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        setDevices(step.watchOnAccount);
        // Failing runs give a result as well, so only its presence is required here; the step's
        // outcome is judged by the reports.
        ASSERT_NE(refresh(device), nullptr);
        const auto reported = recorder->take();
        EXPECT_EQ(reported, step.reported) << describe(reported);
    }
}

// The return value tells whether a connection is being made: true when disconnected or already
// connecting, false when connected. Each of the three states is set up in turn on one device.
TEST_F(KorvexMusicDeviceTest, RepairConnection) {
    const auto device = deviceWithRecorder();
    const auto runs = std::make_shared<RecordingListener>();
    device->getRefreshService()->registerListener(runs);

    // Disconnected: connecting, and a refresh run that connects.
    EXPECT_TRUE(device->repairConnection());
    EXPECT_EQ(device->getConnectionStatus(), connecting(CS::REASON_NONE));
    EXPECT_NE(waitForResult(device->getRefreshService()), nullptr);
    EXPECT_EQ(recorder->take(), (std::vector<CS>{connecting(CS::REASON_NONE), connected}));
    // Connected: nothing to repair.
    EXPECT_FALSE(device->repairConnection());

    // Connecting (a run in progress): true, and no second run.
    setDevices(false);
    ASSERT_EQ(refresh(device)->getError(), ServiceResult::COMMUNICATION_ERROR);
    // Drops the reports of the failed run.
    recorder->take();
    // Leaves the next run waiting for the web service's answer, which holds the device in the
    // connecting state for as long as the test needs.
    silenceDeviceList();
    // The listener has seen earlier runs too, so counting starts from here.
    const size_t before = runs->states().size();
    ASSERT_TRUE(device->getRefreshService()->reloadPlaylists());
    // Makes sure the run has got as far as its request before the repair is tried; otherwise the
    // test might not meet a run in progress.
    waitForDeviceListRequest();
    EXPECT_EQ(device->getConnectionStatus(), connecting(CS::REASON_REFRESH_FAILED));
    EXPECT_TRUE(device->repairConnection());
    // Ends the run that would otherwise wait for its answer. The result is awaited before the
    // states are read, so the list is complete.
    device->getRefreshService()->cancel();
    EXPECT_NE(waitForResult(device->getRefreshService()), nullptr);
    const auto states = runs->states();
    size_t pending = 0;
    // Each run enters STATE_PENDING once, so counting those entries counts runs. A repair that had
    // queued another would make it 2.
    for (size_t i = before; i < states.size(); ++i) pending += states[i].second == Service::STATE_PENDING;
    EXPECT_EQ(pending, 1u);
    device->getRefreshService()->unregisterListener(runs);
}

TEST_F(KorvexMusicDeviceTest, TerminateTwiceTearsDownOnceAndIsFinal) {
    const auto device = deviceWithRecorder();
    ASSERT_EQ(refresh(device)->getType(), ServiceResult::SUCCESS);
    // Removes the reports of connecting, so that the next take() holds only what terminate()
    // causes.
    recorder->take();
    const auto lateListener = std::make_shared<StatusRecorder>();

    device->terminate();
    device->terminate();
    // Two calls, one report: the second finds the device terminated already and does nothing.
    EXPECT_EQ(recorder->take(), std::vector<CS>{terminated});
    EXPECT_EQ(device->getConnectionStatus(), terminated);
    EXPECT_FALSE(device->registerListener(lateListener));
    EXPECT_FALSE(device->repairConnection());
    // The services are taken down on another thread after terminate() returns, so this has to be
    // waited for, while the status itself is final at once.
    ASSERT_TRUE(waitFor([&] { return servicesInvalid(device); }));
    EXPECT_FALSE(device->getRefreshService()->reloadPlaylists());
    // Counted after the tear-down, so that any request it makes is included and only
    // closeSession() could add another.
    const size_t requests = server().requests().size();
    device->closeSession();  // does nothing once terminated
    EXPECT_EQ(server().requests().size(), requests);
    // The connection it had is gone for good.
    EXPECT_EQ(device->getConnectionParams(), WebDav::ConnectionParams{});
    EXPECT_TRUE(recorder->take().empty());
}

// The caller must not be held up by a run that is blocked on the network. The run is therefore
// parked in its request first, and the service must still become invalid.
TEST_F(KorvexMusicDeviceTest, TerminateDuringARunReturnsAtOnceAndTearsDownElsewhere) {
    const auto device = makeDevice();
    ASSERT_EQ(refresh(device)->getType(), ServiceResult::SUCCESS);
    const auto runs = std::make_shared<RecordingListener>();
    device->getRefreshService()->registerListener(runs);
    silenceDeviceList();
    ASSERT_TRUE(device->getRefreshService()->reloadPlaylists());
    waitForDeviceListRequest();

    device->terminate();  // the run is still waiting for the web service
    ASSERT_TRUE(waitFor([&] { return servicesInvalid(device); }));
    const auto states = runs->states();
    const auto threads = runs->threads();
    // The service goes from running straight to invalid, with no finished state between, so a
    // listener must take this step as the end of a run as well.
    ASSERT_EQ(states.back(), std::make_pair(Service::STATE_RUNNING, Service::STATE_INVALID));
    // Listeners hear of the tear-down on a thread other than the one that called terminate().
    EXPECT_NE(threads.back(), std::this_thread::get_id());
    EXPECT_EQ(device->getConnectionStatus(), terminated);
    device->getRefreshService()->unregisterListener(runs);
}

// Without a connection there are no parameters to clear, so the device still tells what it would
// have used. A device that had been connected gives empty ones, as
// TerminateTwiceTearsDownOnceAndIsFinal checks.
TEST_F(KorvexMusicDeviceTest, ConnectionParamsAfterTerminateOfADeviceThatNeverConnected) {
    trackerManager->setCurrentTrackerInfo(
        Site::TrackerInfo({"Vela", "W1", "AABBCCDDEEFF", "192.0.2.7", "home", "00ff", {"MUSIC"}}));
    MusicSessionParams params;
    params.nativeAPI = KXWebDavAPI::createPtr();
    params.trackerManager = trackerManager;
    // Neither a connection string nor a key is set, so both come from the tracker; TLS gives the
    // https scheme and port 443.
    params.connectionParams.useTLS = true;
    auto device = KorvexMusicDevice::createPtr(params);
    device->terminate();
    ASSERT_TRUE(waitFor([&] { return servicesInvalid(device); }));
    EXPECT_EQ(device->getConnectionParams(), (WebDav::ConnectionParams{"https://192.0.2.7:443", "00ff", true}));
}

// A program that ends waits for the tear-down: once it has finished, the
// services are invalid and the connection is down.
TEST_F(KorvexMusicDeviceTest, TheTearDownCanBeWaitedFor) {
    const auto device = makeDevice();
    ASSERT_EQ(refresh(device)->getType(), ServiceResult::SUCCESS);
    // A timeout of zero only asks. The answer is false even though no run is going on, because
    // nothing has been torn down.
    EXPECT_FALSE(device->waitUntilTornDown(std::chrono::milliseconds(0))) << "not terminated yet";
    device->terminate();
    ASSERT_TRUE(device->waitUntilTornDown(std::chrono::seconds(60)));
    // Checked without waitFor: once the wait returns true, everything must already be finished.
    EXPECT_TRUE(servicesInvalid(device));
    EXPECT_EQ(device->getConnectionParams(), WebDav::ConnectionParams{});
}

TEST_F(KorvexMusicDeviceTest, CloseSessionSendsTheCloseRequestOfTheDefaultSession) {
    const auto device = makeDevice();
    // The tracker is current once a run asked for it.
    ASSERT_EQ(refresh(device)->getType(), ServiceResult::SUCCESS);
    // Requests are only ever added, so a larger count means that a new one has arrived.
    const size_t mark = server().requests().size();
    device->closeSession();  // sent on the device's worker
    // Both conditions matter. The request shows that the session was closed, and the idle worker
    // shows that nothing else is on its way, so the last request in the list is the one to
    // examine.
    ASSERT_TRUE(waitFor([&] { return server().requests().size() > mark && device->isWorkerIdle(); }));
    const auto requests = server().requests();
    const auto& close = requests.back();
    // A HEAD request brings no body, and its Connection: close header tells the server to drop the
    // connection after answering.
    EXPECT_EQ(close.method, "HEAD");
    EXPECT_EQ(close.target, "/personal");
    EXPECT_EQ(close.header("Connection").value_or(""), "close");
    // No session left to close.
    const size_t after = server().requests().size();
    device->closeSession();
    // Waits for the worker before counting; otherwise a wrong second request could still be queued
    // and go unnoticed.
    ASSERT_TRUE(waitFor([&] { return device->isWorkerIdle(); }));
    EXPECT_EQ(server().requests().size(), after);
}

// The run is parked in its web request when closeSession() is called, so the session belongs to a
// run that will still need it.
TEST_F(KorvexMusicDeviceTest, CloseSessionLeavesTheSessionOfARunningRunAlone) {
    const auto device = makeDevice();
    ASSERT_EQ(refresh(device)->getType(), ServiceResult::SUCCESS);
    silenceDeviceList();
    ASSERT_TRUE(device->getRefreshService()->reloadPlaylists());
    waitForDeviceListRequest();
    const size_t mark = server().requests().size();
    device->closeSession();
    device->getRefreshService()->cancel();
    EXPECT_NE(waitForResult(device->getRefreshService()), nullptr);
    // Looks only at requests made after the mark, and only for HEAD, the method that closes a
    // session; how many others the run sends does not matter.
    for (size_t i = mark; i < server().requests().size(); ++i) EXPECT_NE(server().requests()[i].method, "HEAD");
}

// A refresh can succeed or fail on its own after a broken sync. The reason must outlive a failed
// refresh, so that the sync failure stays visible, and end only with a run that reaches the watch.
TEST_F(KorvexMusicDeviceTest, ASyncFailureOnTheWayIsKeptUntilTheDeviceConnectsAgain) {
    // Every track upload answers 503: the folder is read and written, the track fails.
    auto proxy = server().startFaultProxy(server().httpPort(),
                                          {"--methods", "PUT", "--path-contains", ".sbc", "--answer", "503"});
    ASSERT_NE(proxy, nullptr);
    // The device talks to the watch through the proxy, whose address it keeps for the whole test.
    const auto device = makeDevice(proxy->url());
    ASSERT_TRUE(device->registerListener(recorder));
    const auto sync = device->getSyncService();

    Music::LocalTrack::Builder builder;
    builder.setLocalInfo(Music::LocalTrackInfo{meta("One"), Music::TrackSourceInfo{"/music/one.mp3", ""}});
    // Supplies 1000 bytes from memory, so no music file has to exist at the path given above.
    builder.setReader(std::make_shared<PatternReader>("HONE", 1000));
    const auto playlist = localPlaylist("List 1", identity("1"), {{"s1", builder.buildLocalTrack()}});
    ASSERT_TRUE(sync->syncPlaylists(SyncService::Params{{}, {playlist}}, true));
    const auto result = waitForResult(sync);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->getError(), ServiceResult::COMMUNICATION_ERROR);
    // The stage shows that the failure came from the upload and not from the steps before it,
    // which have to succeed for the device to count as connected.
    EXPECT_EQ(result->stage_, SyncService::OPERATIONS_STAGE);
    // Queued, the upload started (the watch was reached), the upload failed.
    const auto afterSync = recorder->take();
    EXPECT_EQ(afterSync, (std::vector<CS>{connecting(CS::REASON_NONE), connected,
                                          CS{CS::STATE_DISCONNECTED, CS::REASON_SYNC_FAILED}}))
        << describe(afterSync);

    // A refresh that fails as well keeps the sync failure as the reason. The
    // watch is gone from the account and from the network: a run that follows
    // the sync at once keeps its cache and connection, a later one asks the
    // web service again, and neither reaches it.
    const int port = proxy->port();
    // Takes the watch off the network, and the next line takes it off the account. With only one
    // of the two gone, the refresh could still find it.
    proxy.reset();
    setDevices(false);
    ASSERT_EQ(refresh(device)->getError(), ServiceResult::COMMUNICATION_ERROR);
    const CS syncFailed{CS::STATE_DISCONNECTED, CS::REASON_SYNC_FAILED};
    // The reason stays REASON_SYNC_FAILED in both reports, where a refresh failing after a success
    // would give REASON_REFRESH_FAILED.
    EXPECT_EQ(recorder->take(), (std::vector<CS>{connecting(CS::REASON_SYNC_FAILED), syncFailed}));

    // A run that reaches the watch clears it.
    proxy = server().startFaultProxy(server().httpPort(), {"--listen", std::to_string(port)});
    ASSERT_NE(proxy, nullptr);
    setDevices(true);
    ASSERT_EQ(refresh(device)->getType(), ServiceResult::SUCCESS);
    EXPECT_EQ(recorder->take(), (std::vector<CS>{connecting(CS::REASON_SYNC_FAILED), connected}));
}

// Calls back into the device and its services from inside every report,
// as a careless listener would: with the lock order kept this never hangs.
class ReenteringListener : public KorvexMusicDevice::Listener {
public:
    void onConnectionStatusChanged(const std::shared_ptr<KorvexMusicDevice>& device, CS, CS to) override {
        // Inside a report the device must already show the status being reported, and no later
        // change may overtake it.
        EXPECT_EQ(device->getConnectionStatus(), to);
        (void)device->getConnectionParams();
        // Atomic because reports come from the runs' threads while the test thread reads the
        // count.
        ++reports;
    }
    std::atomic<int> reports{0};
};

// Sixty calls cycle through four actions, fifteen each, without waiting in between, so they meet
// runs at arbitrary points. Return values are ignored because they depend on timing; what counts
// is that every call comes back.
TEST_F(KorvexMusicDeviceTest, MainThreadCallsDuringRunsNeverDeadlock) {
    const auto device = makeDevice();
    const auto listener = std::make_shared<ReenteringListener>();
    ASSERT_TRUE(device->registerListener(listener));
    const auto refresh = device->getRefreshService();
    for (int i = 0; i < 60; ++i) {
        switch (i % 4) {
            case 0: (void)refresh->reloadPlaylists(); break;
            case 1: refresh->cancel(); break;
            case 2: (void)device->repairConnection(); break;
            default: device->closeSession(); break;
        }
        (void)device->getConnectionStatus();
        (void)refresh->getStatus();
        (void)device->getSyncService()->getStatus();
    }
    device->terminate();
    ASSERT_TRUE(waitFor([&] { return servicesInvalid(device); }));
    // Without a report the calls made from inside the listener would never have been tried.
    EXPECT_GT(listener->reports, 0);
    EXPECT_EQ(device->getConnectionStatus(), terminated);
}

// Devices torn down, or simply let go, while their refresh and sync runs go
// on and the main thread keeps calling in: every device ends (terminated or
// destroyed) and nothing hangs.
TEST_F(KorvexMusicDeviceTest, DevicesTornDownOrLetGoWhileTheirRunsGoOn) {
    Music::LocalTrack::Builder builder;
    builder.setLocalInfo(Music::LocalTrackInfo{meta("One"), Music::TrackSourceInfo{"/music/one.mp3", ""}});
    builder.setReader(std::make_shared<PatternReader>("HONE", 4000));
    const auto playlist = localPlaylist("List 1", identity("1"), {{"s1", builder.buildLocalTrack()}});
    // Taken from a device that is dropped at once, so that every round can make its own device
    // with the same servers and tracker.
    const MusicSessionParams params = makeDevice()->getMusicSessionParams();
    // Weak pointers, because a strong one would keep the devices alive and their destruction could
    // never be seen.
    std::vector<std::weak_ptr<KorvexMusicDevice>> letGo;
    // Twelve rounds cover the choices below once: the remainders by 4, 3 and 2 repeat only after
    // twelve.
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        auto device = KorvexMusicDevice::createPtr(params);
        const auto listener = std::make_shared<ReenteringListener>();
        ASSERT_TRUE(device->registerListener(listener));
        (void)device->getRefreshService()->reloadPlaylists();
        (void)device->getSyncService()->syncPlaylists(SyncService::Params{{}, {playlist}}, true);
        // None to three extra passes shift the moment at which the end of the round meets the
        // runs.
        for (int i = 0; i < round % 4; ++i) {
            (void)device->getSyncService()->getStatus();
            (void)device->getConnectionParams();
            (void)device->repairConnection();
        }
        if (round % 3 == 1) device->getSyncService()->cancel();
        // Now and then the tear-down meets the sync run itself.
        if (round % 4 == 3) {
            // In rounds 3, 7 and 11 the sync has left the queue before the device is let go, so
            // that its own work is interrupted and not merely a queued run.
            EXPECT_TRUE(waitFor([&] { return device->getSyncService()->getState() != Service::STATE_PENDING; }));
        }
        // Even rounds end with terminate(), odd ones by dropping the last reference the test
        // holds, which happens at the end of the loop body.
        if (round % 2 == 0) {
            device->terminate();
            ASSERT_TRUE(waitFor([&] { return servicesInvalid(device); }));
            EXPECT_EQ(device->getConnectionStatus(), terminated);
        } else {
            letGo.push_back(device);
        }
        device->unregisterListener(listener);
    }
    // A run may hold the device a little longer, so its destruction is waited for. A reference
    // kept for good would show here as a timeout.
    for (const auto& weak : letGo) EXPECT_TRUE(waitFor([&] { return weak.expired(); }));
}

// ---------------------------------------------------------------------------
// The connection manager and the handler, without runs

class ConnectionManagerTest : public ::testing::Test {
protected:
    using Manager = KorvexMusicDevice::InternalConnectionManager;

    void SetUp() override { setAddress("192.0.2.1"); }
    // Makes a new tracker current, as when the watch changes its address. The key has a default,
    // so a test that gives only an address changes nothing else.
    void setAddress(const std::string& address, const std::string& psk = "aa11") {
        trackerManager->setCurrentTrackerInfo(
            Site::TrackerInfo({"Vela", "W1", "AABBCCDDEEFF", address, "home", psk, {"MUSIC"}}));
    }
    // By default the session names no address and no key, so the tracker decides both and only TLS
    // is set.
    std::shared_ptr<Manager> manager(WebDav::ConnectionParams params = {"", "", true}) {
        return Manager::createPtr(MusicSessionParams{KXWebDavAPI::createPtr(), trackerManager, params});
    }
    std::shared_ptr<Tracker> tracker() { return trackerManager->getCurrentTracker(); }

    // Created without collaborators, since the tests set the current tracker by hand. It is
    // initialised before SetUp runs, which relies on it.
    std::shared_ptr<TrackerManager> trackerManager = TrackerManager::createPtr(nullptr, nullptr);
};

TEST_F(ConnectionManagerTest, SessionValuesComeFirstTheTrackerFillsTheGaps) {
    struct Case {
        WebDav::ConnectionParams session;
        bool withTracker;
        WebDav::ConnectionParams expected;
    };
    // Each field is decided by itself: the session may give the address while the tracker gives
    // the key, or the other way round. A tracker's address becomes https with port 443 when TLS is
    // on and http with port 8080 when it is off. Without a tracker, gaps stay empty.
    const Case cases[] = {
        {{"https://127.0.0.1:9", "bb22", true}, true, {"https://127.0.0.1:9", "bb22", true}},
        {{"", "bb22", true}, true, {"https://192.0.2.1:443", "bb22", true}},
        {{"http://127.0.0.1:9", "", false}, true, {"http://127.0.0.1:9", "aa11", false}},
        {{"", "", false}, true, {"http://192.0.2.1:8080", "aa11", false}},
        {{"", "", true}, false, {"", "", true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.session.connectionString + " " + c.session.psk);
        EXPECT_EQ(manager(c.session)->makeConnectionParams(c.withTracker ? tracker() : nullptr), c.expected);
    }
}

// Follows one manager through its life: reuse, replacement after a new address, a reset that
// allows a new connection, and a final reset that does not. Pointers are compared, because equal
// parameters alone would not prove reuse.
TEST_F(ConnectionManagerTest, SameParametersReuseTheConnectionNewOnesReplaceIt) {
    const auto m = manager();
    // Neither the session nor a tracker gives an address, so there is nothing to connect to.
    EXPECT_EQ(m->getConnection(nullptr), nullptr);
    const auto first = m->getConnection(tracker());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(m->getConnection(tracker()), first);
    EXPECT_EQ(m->getConnectionParams(), first->getParams());

    setAddress("192.0.2.2");
    const auto second = m->getConnection(tracker());
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->getParams().connectionString, "https://192.0.2.2:443");
    EXPECT_FALSE(first->isTerminated());  // let go, not terminated: a run may still use it

    // Reset: terminated on another thread, and a new one on the next request.
    m->resetConnection();
    // A reset does end the connection, unlike a replacement. It happens on another thread, hence
    // the wait.
    EXPECT_TRUE(waitFor([&] { return second->isTerminated(); }));
    const auto third = m->getConnection(tracker());
    ASSERT_NE(third, nullptr);
    EXPECT_NE(third, second);

    // Torn down for good.
    m->resetConnection(true);
    EXPECT_TRUE(waitFor([&] { return third->isTerminated(); }));
    EXPECT_EQ(m->getConnection(tracker()), nullptr);
    EXPECT_EQ(m->getConnectionParams(), WebDav::ConnectionParams{});
}

TEST_F(ConnectionManagerTest, TornDownWithoutAConnectionOpensNoneLater) {
    const auto m = manager();
    m->resetConnection(true);
    // What the session would use is still told...
    EXPECT_EQ(m->getConnectionParams(), (WebDav::ConnectionParams{"https://192.0.2.1:443", "aa11", true}));
    // ...but a run that was still going opens no connection to the watch.
    EXPECT_EQ(m->getConnection(tracker()), nullptr);
}

// A transport whose reset() waits at a gate the test opens: it stands for a
// connection whose last release waits for a request of its own still on the
// wire. Every request fails at once.
class GatedResetTransport : public WebDav::NativeAPI {
public:
    // Kept apart from the transport and shared by pointer, so the test can still reach it after
    // the transport is gone. The mutex guards both values below.
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        bool open = false;
        int waiting = 0;
    };
    explicit GatedResetTransport(std::shared_ptr<Gate> gate) : gate_(std::move(gate)) {}

    KX::SimpleResult<WebDav::Error> init() override { return {}; }
    // Counts itself as waiting before it blocks, so the test can tell when a release hangs. The
    // wait gives up the lock, which lets open() take it, and the condition lets a call pass
    // straight through once the gate is open.
    void reset() override {
        std::unique_lock<std::mutex> lock(gate_->mutex);
        ++gate_->waiting;
        gate_->changed.notify_all();
        gate_->changed.wait(lock, [this] { return gate_->open; });
        --gate_->waiting;
    }
    WebDav::Result<WebDav::Response> performRequest(const WebDav::PropFindRequest&) override { return fail(); }
    WebDav::Result<WebDav::Response> performRequest(const WebDav::GetRequest&) override { return fail(); }
    WebDav::Result<WebDav::Response> performRequest(const WebDav::HeadRequest&) override { return fail(); }
    WebDav::Result<WebDav::Response> performRequest(const WebDav::SimplePutRequest&) override { return fail(); }
    WebDav::Result<WebDav::Response> performRequest(const WebDav::StreamedPutRequest&) override { return fail(); }
    WebDav::Result<WebDav::Response> performRequest(const WebDav::MakeCollectionRequest&) override { return fail(); }
    WebDav::Result<WebDav::Response> performRequest(const WebDav::DeleteRequest&) override { return fail(); }
    KX::Result<std::vector<WebDav::PropertySet>, WebDav::Error> parseProperties(const std::string&,
                                                                                const WebDav::Bytes&) override {
        return KX::Result<std::vector<WebDav::PropertySet>, WebDav::Error>::failure(
            WebDav::Error(WebDav::Error::HTTP_STATUS_ERROR));
    }
    void closeActiveSockets() override {}
    std::shared_ptr<WebDav::NativeAPI> createInstance() const override {
        // New instances share the gate, so a release is held up whichever instance the connection
        // uses.
        return std::make_shared<GatedResetTransport>(gate_);
    }

    static void open(const std::shared_ptr<Gate>& gate) {
        std::lock_guard<std::mutex> lock(gate->mutex);
        // The gate never closes again, so resets after this, such as those of the final tear-down,
        // go through without waiting.
        gate->open = true;
        gate->changed.notify_all();
    }
    static bool someoneWaits(const std::shared_ptr<Gate>& gate) {
        std::lock_guard<std::mutex> lock(gate->mutex);
        return gate->waiting > 0;
    }

private:
    static WebDav::Result<WebDav::Response> fail() { return WebDav::Error(WebDav::Error::CONNECTION_ERROR); }
    std::shared_ptr<Gate> gate_;
};

// Releasing a connection can block. If that happened under the lock that guards the parameters,
// the main thread would freeze when reading them, so the release is made to hang and the reading
// is tried meanwhile.
TEST_F(ConnectionManagerTest, AReplacedConnectionIsLetGoWithoutHoldingUpTheMainThread) {
    const auto gate = std::make_shared<GatedResetTransport::Gate>();
    const auto m = Manager::createPtr(
        MusicSessionParams{std::make_shared<GatedResetTransport>(gate), trackerManager, {"", "", true}});
    ASSERT_NE(m->getConnection(tracker()), nullptr);  // only the manager holds it now

    // The run loop's worker asks for the connection to a new address: the
    // old one goes, and its release hangs at the gate.
    setAddress("192.0.2.2");
    // Two loops give two real threads: one for the run that replaces the connection, one for the
    // main thread that reads its parameters.
    const auto worker = KX::SimpleRunLoop::createPtr();
    const auto main = KX::SimpleRunLoop::createPtr();
    ASSERT_TRUE(worker && main);
    std::atomic<bool> replaced{false};
    std::atomic<bool> paramsRead{false};
    // Both jobs capture local variables by reference, so the test must not end before they have
    // run; the wait after the gate opens sees to that.
    ASSERT_TRUE(worker->postAsync([&] {
        EXPECT_NE(m->getConnection(tracker()), nullptr);
        replaced = true;
    }));
    // Only when the old connection's release hangs at the gate is there something for the main
    // thread to collide with.
    ASSERT_TRUE(waitFor([&] { return GatedResetTransport::someoneWaits(gate); }));
    // Meanwhile the main thread reads the parameters: it never waits for that release.
    ASSERT_TRUE(main->postAsync([&] {
        EXPECT_EQ(m->getConnectionParams().connectionString, "https://192.0.2.2:443");
        paramsRead = true;
    }));
    // The gate is still shut here, so both jobs must finish while the release hangs: the worker
    // gets its new connection, and the main thread sees the new address.
    EXPECT_TRUE(waitFor([&] { return paramsRead.load() && replaced.load(); }));

    // Opened even if the check above failed, so that no thread stays blocked at the end of the
    // test.
    GatedResetTransport::open(gate);
    ASSERT_TRUE(waitFor([&] { return paramsRead.load() && replaced.load(); }));
    m->resetConnection(true);
    EXPECT_TRUE(waitFor([&] { return !GatedResetTransport::someoneWaits(gate); }));
}

// Jobs in a row share one cache, so a sync right after a refresh need not ask again; onIdle() ends
// that, and the next job starts with a new one.
TEST(ServiceRunLoopHandlerTest, OneCacheWhileJobsFollowEachOtherAFreshOneAfterAPause) {
    auto handler = KorvexMusicDevice::InternalServiceRunLoop::Handler::createPtr(nullptr, nullptr);
    std::vector<std::shared_ptr<PersonalMusicCache>> seen;
    // Keeps a reference to every cache it is given. The first one therefore stays alive, and a
    // later cache cannot be created at the same address and be mistaken for it.
    const ServiceJob job = [&](const ServiceParams& params) { seen.push_back(params.cache); };
    handler->process(job);
    handler->process(job);
    handler->onIdle();
    handler->process(job);
    ASSERT_EQ(seen.size(), 3u);
    ASSERT_NE(seen[0], nullptr);
    EXPECT_EQ(seen[1], seen[0]);
    EXPECT_NE(seen[2], seen[0]);
    EXPECT_NE(seen[2], nullptr);
}

}  // namespace
