// The playlists sync manager over real engine devices: whole syncs against
// the WebDAV server over TLS-PSK with the web API stand-in booking the
// storage. Tracks are counted byte patterns; a gate in a track's stream
// holds its PUT, and a valve in the device's transport holds DELETE
// requests, so the test sees the sync in the phase it needs.

#include "desktop/Music/Sources/Managers/KXPlaylistsSyncManager.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "common/ClientCommon/Site/OktuService.h"
#include "desktop/Music/Sources/WebDAV/KXWebDavAPI.h"
#include "tests/common/ClientCommon/Music/Engine/EngineTestData.h"
#include "tests/common/ClientCommon/Music/Engine/FakeSender.h"
#include "tests/common/ClientCommon/Music/Engine/ServicePeers.h"
#include "tests/common/ClientCommon/Music/Engine/WatchFolder.h"
#include "tests/desktop/Music/Sources/Managers/ManagersTestSupport.h"

namespace {

using managerstest::runUntil;
using Music::ServiceResult;
using Operation = KXPlaylistsSyncManager::OperationPtr;

// Limit for waiting on the worker; when it runs out the wait answers false, so the test fails at
// its assertion instead of hanging.
constexpr auto kWait = std::chrono::minutes(3);

// Something the engine's worker waits at until the test opens it.
class Barrier {
public:
    explicit Barrier(bool open) : open_(open) {}
    // Waits while closed; gives up when GIVEUP answers true.
    void pass(const std::function<bool()>& giveUp = {}) {
        // GIVEUP is called with the mutex held, so it must not touch this barrier. Nothing
        // notifies the barrier when GIVEUP's answer changes, hence the wait in slices of 10 ms.
        // Without GIVEUP the wait lasts until setOpen(true).
        std::unique_lock<std::mutex> lock(mutex_);
        // Counted before the wait and also when the barrier is open, so waitForArrivals tells that
        // the worker got here, not that it went on.
        ++arrivals_;
        changed_.notify_all();
        while (!open_ && !(giveUp && giveUp())) changed_.wait_for(lock, std::chrono::milliseconds(10));
    }
    // The count runs from the barrier's creation and is never reset: after one arrival,
    // waitForArrivals(1) answers true at once, even if that worker has long gone through.
    bool waitForArrivals(int count) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, kWait, [&] { return arrivals_ >= count; });
    }
    // A waiter looks at the flag again after waking, so opening and closing again at once may
    // leave it held. Wait for a sign that it went through before closing.
    void setOpen(bool open) {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = open;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_;
    int arrivals_ = 0;
};

// A track stream that stops at byte AT until its barrier opens.
class GatedStream : public enginetest::PatternStream {
public:
    // AT is an offset in bytes from the start of the stream; with 0 the very first read waits.
    GatedStream(uint64_t size, uint64_t at, std::shared_ptr<Barrier> gate)
        : PatternStream(size), at_(at), gate_(std::move(gate)) {}
    int64_t read(uint8_t* buffer, size_t length) override {
        const uint64_t offset = getOffset();
        // Set before the wait, the flag makes a stream stop once: later reads go past the barrier
        // without counting another arrival.
        if (offset >= at_ && !passed_) {
            passed_ = true;
            gate_->pass();
        }
        // Shortens a read that would cross AT, so the bytes before it are delivered and the next
        // read starts exactly there. With AT at 2000, a read of 1500 at offset 1000 returns at
        // most 1000 bytes, and the read at 2000 waits.
        if (offset < at_) length = std::min<uint64_t>(length, at_ - offset);
        return PatternStream::read(buffer, length);
    }

private:
    const uint64_t at_;
    std::shared_ptr<Barrier> gate_;
    bool passed_ = false;
};

class GatedReader : public enginetest::PatternReader {
public:
    GatedReader(std::string hash, uint64_t size, std::shared_ptr<Barrier> gate)
        : PatternReader(std::move(hash), size), size_(size), gate_(std::move(gate)) {}

protected:
    // Each stream starts with its own unpassed flag but shares the barrier. If the track is opened
    // again, the new stream stops halfway too while the gate is closed, and adds another arrival.
    std::shared_ptr<Music::PCM::InputStream> doCreatePCMStream() const override {
        return std::make_shared<GatedStream>(size_, size_ / 2, gate_);
    }

private:
    const uint64_t size_;
    std::shared_ptr<Barrier> gate_;
};

// The real transport, with every DELETE waiting at the valve while it is closed.
class ValvedTransport : public WebDav::NativeAPI {
public:
    ValvedTransport(std::shared_ptr<WebDav::NativeAPI> inner, std::shared_ptr<Barrier> valve)
        : inner_(std::move(inner)), valve_(std::move(valve)) {}

    KX::SimpleResult<WebDav::Error> init() override { return inner_->init(); }
    void reset() override { inner_->reset(); }
    WebDav::Result<WebDav::Response> performRequest(const WebDav::PropFindRequest& r) override {
        return inner_->performRequest(r);
    }
    WebDav::Result<WebDav::Response> performRequest(const WebDav::GetRequest& r) override {
        return inner_->performRequest(r);
    }
    WebDav::Result<WebDav::Response> performRequest(const WebDav::HeadRequest& r) override {
        return inner_->performRequest(r);
    }
    WebDav::Result<WebDav::Response> performRequest(const WebDav::SimplePutRequest& r) override {
        return inner_->performRequest(r);
    }
    WebDav::Result<WebDav::Response> performRequest(const WebDav::StreamedPutRequest& r) override {
        return inner_->performRequest(r);
    }
    WebDav::Result<WebDav::Response> performRequest(const WebDav::MakeCollectionRequest& r) override {
        return inner_->performRequest(r);
    }
    WebDav::Result<WebDav::Response> performRequest(const WebDav::DeleteRequest& r) override {
        // While the valve is closed the request is validated again about every 10 ms. An error
        // ends the wait, but the request is still handed to the inner transport, which gives the
        // answer.
        valve_->pass([&] { return r.validate().isError(); });  // a cancelled run goes on
        return inner_->performRequest(r);
    }
    KX::Result<std::vector<WebDav::PropertySet>, WebDav::Error> parseProperties(const std::string& connection,
                                                                                const WebDav::Bytes& body) override {
        return inner_->parseProperties(connection, body);
    }
    // Leaves the valve as it is: a DELETE waiting there has not reached the inner transport yet,
    // and goes on when the valve opens or its validation fails.
    void closeActiveSockets() override { inner_->closeActiveSockets(); }
    // The new instance is wrapped as well and shares the valve. Handing out the inner instance
    // bare would let its DELETE requests past a closed valve.
    std::shared_ptr<WebDav::NativeAPI> createInstance() const override {
        return std::make_shared<ValvedTransport>(inner_->createInstance(), valve_);
    }

private:
    std::shared_ptr<WebDav::NativeAPI> inner_;
    std::shared_ptr<Barrier> valve_;
};

// The prefix tells an upload from a delete of the same playlist, as when the upload of B is
// followed by the removal of its partial copy.
std::string describe(const Operation& operation) {
    return std::string(operation->isUpload() ? "U:" : "D:") + operation->getPlaylistId();
}

// Hears the manager; every notice is checked against the manager's state.
struct Recorder : KXPlaylistsSyncManagerListener {
    // Must be set before the recorder is registered, since the start notice compares the sender
    // with it.
    KXPlaylistsSyncManager* manager = nullptr;
    std::vector<std::string> events;
    // An operation enters the first list when told as started and the second when told as
    // finished, so equal sizes mean that none is running.
    std::vector<Operation> started, finished;

    void playlistsSyncManagerDidStartSync(KXPlaylistsSyncManager& sender) override {
        EXPECT_EQ(&sender, manager);
        EXPECT_TRUE(sender.isSyncing());
        // A new sync must already have cleared the result of the one before when its start is
        // told.
        EXPECT_EQ(sender.lastResult(), nullptr);
        events.push_back("sync started");
    }
    void playlistsSyncManagerDidFinishSyncWithResult(KXPlaylistsSyncManager& sender, const ResultPtr& result) override {
        // The manager's state must be up to date before the notice goes out, so a listener may ask
        // it from inside the call.
        EXPECT_FALSE(sender.isSyncing());
        EXPECT_EQ(sender.lastResult(), result);
        EXPECT_EQ(started.size(), finished.size()) << "an operation told as started was not told as finished";
        // Indexed by the value of the result's type, so the names must stay in the order of that
        // enum.
        const char* names[] = {"SUCCESS", "FAILURE", "CANCELLED"};
        events.push_back(std::string("sync finished ") + (result ? names[result->getType()] : "null"));
    }
    void playlistsSyncManagerDidStartOperation(KXPlaylistsSyncManager&, const OperationPtr& operation) override {
        // Checked before the new operation is added; afterwards the sizes would differ by one even
        // in a correct run.
        EXPECT_EQ(started.size(), finished.size()) << "two operations told as running at once";
        started.push_back(operation);
        events.push_back("start " + describe(operation));
    }
    void playlistsSyncManagerDidFinishOperation(KXPlaylistsSyncManager&, const OperationPtr& operation) override {
        // A fatal check, because back() on an empty vector is undefined. It leaves just this
        // callback; the test itself runs on.
        ASSERT_FALSE(started.empty());
        EXPECT_EQ(started.back(), operation);
        finished.push_back(operation);
        events.push_back("finish " + describe(operation));
    }
};

class KXPlaylistsSyncManagerTest : public enginetest::ServicePeersSuite {
protected:
    void SetUp() override {
        ServicePeersSuite::SetUp();
        // A skip in the base class returns from its own SetUp alone, so it has to be asked for
        // here before the manager is set up.
        if (IsSkipped()) return;
        recorder_.manager = &manager_;
        manager_.registerListener(&recorder_);
        manager_.setIsActive(true);
    }
    void TearDown() override {
        // The barriers open first: a test that failed halfway may have left a worker waiting, and
        // a track's gate has no other way out.
        valve_->setOpen(true);
        for (const auto& gate : gates_) gate->setOpen(true);
        // Taken off before the unbinding, so whatever notices that brings no longer reach the
        // recorder.
        manager_.unregisterListener(&recorder_);
        manager_.bindToDevice(nullptr);
        ServicePeersSuite::TearDown();
    }

    // A device whose DELETE requests pass the valve.
    std::shared_ptr<Music::KorvexMusicDevice> makeValvedDevice() {
        Music::MusicSessionParams params;
        params.nativeAPI = std::make_shared<ValvedTransport>(KXWebDavAPI::createPtr(), valve_);
        params.trackerManager = trackerManager;
        params.connectionParams = WebDav::ConnectionParams{server().httpsURL(), "", true};
        // The device also goes into the fixture's list, so it lives on after the test drops its
        // own pointer.
        devices.push_back(Music::KorvexMusicDevice::createPtr(params));
        return devices.back();
    }
    // Starts closed and is kept in the list so that TearDown can open it. The caller gets its own
    // shared pointer, which stays valid when the list grows.
    std::shared_ptr<Barrier> gate() { return gates_.emplace_back(std::make_shared<Barrier>(false)); }

    // The title also gives the source path and the hash: "a1" becomes "/music/a1" and "Ha1". With
    // a gate, the stream stops at half of SIZE.
    static Music::LocalTrackPtr track(const std::string& title, uint64_t size,
                                      const std::shared_ptr<Barrier>& gate = nullptr) {
        Music::LocalTrack::Builder builder;
        builder.setLocalInfo(
            Music::LocalTrackInfo{enginetest::meta(title), Music::TrackSourceInfo{"/music/" + title, ""}});
        if (gate)
            builder.setReader(std::make_shared<GatedReader>("H" + title, size, gate));
        else
            builder.setReader(std::make_shared<enginetest::PatternReader>("H" + title, size));
        return builder.buildLocalTrack();
    }
    // ID is a short name that goes through identity(), so the playlist's real id is idOf(ID);
    // expectations about operations have to use that.
    static Music::LocalPlaylistPtr playlist(const std::string& id, const std::vector<Music::LocalTrackPtr>& tracks) {
        std::vector<enginetest::LocalEntry> entries;
        for (const auto& t : tracks) entries.push_back({"s" + t->getMetadata().title, t});
        return enginetest::localPlaylist("List " + id, enginetest::identity(id), entries);
    }
    static std::string idOf(const std::string& name) { return enginetest::identity(name).uniqueIdentifier_; }

    // Runs the main loop, where the manager hears the engine, until the operation is current.
    // Having no current operation counts as not yet; false means the time ran out.
    bool currentIs(const std::string& description) {
        return runUntil([&] {
            const auto current = manager_.currentOperation();
            return current && describe(current) == description;
        });
    }
    // Holds before a first sync, after a finished one and after unbinding. The last result and the
    // finished operations are left out because they outlast a sync.
    void expectIdle() {
        EXPECT_FALSE(manager_.isSyncing());
        EXPECT_EQ(manager_.remainingTime(), -1);
        const KX::Progress progress = manager_.uploadOperationsProgress();
        EXPECT_EQ(progress.total, 0u);
        EXPECT_EQ(progress.completed, 0u);
        EXPECT_EQ(manager_.currentParams(), Music::SyncService::Params{});
        EXPECT_FALSE(manager_.currentOperation() || manager_.previousOperation() || manager_.nextOperation());
    }
    static void expectProgress(const KX::Progress& progress, uint64_t total, uint64_t completed) {
        EXPECT_EQ(progress.total, total);
        EXPECT_EQ(progress.completed, completed);
    }

    // Declared before the manager so that it is built first and destroyed last, and records the
    // manager's lines for its whole life.
    managerstest::LogLines log_;
    KXPlaylistsSyncManager manager_;
    // Destroyed before the manager, being declared after it, so TearDown has to unregister it.
    Recorder recorder_;
    // Open at first: a test that doesn't close it sees its DELETE requests pass without a wait.
    std::shared_ptr<Barrier> valve_ = std::make_shared<Barrier>(true);
    std::vector<std::shared_ptr<Barrier>> gates_;
};

// One delete and two uploads: the upload progress in each phase; an upload
// cancelled on its own is counted nowhere once it finished; every operation
// is told as finished before the sync is.
TEST_F(KXPlaylistsSyncManagerTest, UploadProgressThroughADeleteAndTwoUploads) {
    // Put straight into the server's storage, so the sync finds something to delete.
    const auto old = enginetest::watchPlaylist("old", "Old", "C", 2);
    enginetest::putPlaylist(server(), old);
    const auto heldB = gate();
    const auto a = playlist("A", {track("a1", 1500)});
    const auto b = playlist("B", {track("b1", 1000), track("b2", 4000, heldB)});
    manager_.bindToDevice(makeValvedDevice());
    expectIdle();

    // Closed before the sync starts; otherwise the delete could be over before the test looks at
    // it.
    valve_->setOpen(false);
    manager_.updateParams({{old}, {a, b}});
    EXPECT_TRUE(manager_.isSyncing());
    // No operation is told yet, because the main loop has not run since the update.
    EXPECT_EQ(recorder_.events, std::vector<std::string>{"sync started"});

    // The delete runs (its DELETE held): both uploads wait.
    ASSERT_TRUE(currentIs("D:" + old->getId()));
    // The running delete and the two waiting uploads make 3. Once the delete is over it drops out,
    // which is why the total is 2 further down.
    expectProgress(manager_.uploadOperationsProgress(), 3, 0);
    ASSERT_TRUE(manager_.nextOperation());
    EXPECT_EQ(describe(manager_.nextOperation()), "U:" + idOf("A"));
    EXPECT_FALSE(manager_.previousOperation());
    EXPECT_GE(manager_.elapsedTime(), 0);

    // A went up whole; B's second track is held.
    valve_->setOpen(true);
    // The arrival shows that the worker is halfway through b2. The manager hears of it on the main
    // loop, so the next line still has to run that.
    ASSERT_TRUE(heldB->waitForArrivals(1));
    ASSERT_TRUE(currentIs("U:" + idOf("B")));
    expectProgress(manager_.uploadOperationsProgress(), 2, 1);
    ASSERT_TRUE(manager_.previousOperation());
    EXPECT_EQ(describe(manager_.previousOperation()), "U:" + idOf("A"));
    EXPECT_FALSE(manager_.nextOperation());

    // B cancelled on its own: its partial copy is removed next (held).
    valve_->setOpen(false);
    // Kept because the manager moves on to the delete, while the error is read from this operation
    // afterwards.
    const Operation uploadB = manager_.currentOperation();
    // Cancelled while its stream is still held; with the gate opened first, B could finish whole
    // before the cancel.
    uploadB->cancel();
    heldB->setOpen(true);
    ASSERT_TRUE(currentIs("D:" + idOf("B")));
    const auto error = uploadB->getStatus().error;
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), WebDav::Error::CANCELLED);
    // A's finished upload and the running delete make 2. Had the cancelled upload still counted,
    // the total would be 3.
    expectProgress(manager_.uploadOperationsProgress(), 2, 1);

    valve_->setOpen(true);
    ASSERT_TRUE(runUntil([&] { return !manager_.isSyncing(); }));
    EXPECT_EQ(recorder_.events,
              (std::vector<std::string>{"sync started", "start D:" + old->getId(), "finish D:" + old->getId(),
                                        "start U:" + idOf("A"), "finish U:" + idOf("A"), "start U:" + idOf("B"),
                                        "finish U:" + idOf("B"), "start D:" + idOf("B"), "finish D:" + idOf("B"),
                                        "sync finished SUCCESS"}));
    // The cancelled upload and both deletes are in the manager's list too, in the order they were
    // told.
    EXPECT_EQ(manager_.finishedOperations(), recorder_.finished);
    ASSERT_TRUE(manager_.lastResult());
    // Cancelling a single operation does not make the whole sync CANCELLED.
    EXPECT_EQ(manager_.lastResult()->getType(), ServiceResult::SUCCESS);
    expectIdle();
}

TEST_F(KXPlaylistsSyncManagerTest, ParamsReachTheBoundServiceOnce) {
    const auto a = playlist("A", {track("a1", 1000)});
    const Music::SyncService::Params params{{}, {a}};
    manager_.updateParams(params);  // no device: dropped without a word
    EXPECT_FALSE(manager_.isSyncing());
    EXPECT_TRUE(log_.of("KXPlaylistsSyncManager").empty());
    EXPECT_TRUE(recorder_.events.empty());

    const auto device = makeDevice();
    manager_.bindToDevice(device);
    const auto states = std::make_shared<enginetest::RecordingListener>();
    // Listens to the service itself, because a restart by the second update need not show in the
    // manager's notices.
    device->getSyncService()->registerListener(states);
    manager_.updateParams(params);
    manager_.updateParams(Music::SyncService::Params{{}, {a}});  // the same playlist objects
    ASSERT_TRUE(runUntil([&] { return !manager_.isSyncing(); }));
    device->getSyncService()->unregisterListener(states);

    const auto changes = states->states();
    // The step a service takes when it starts, so counting it counts the starts.
    const auto toPending = std::make_pair(Music::Service::STATE_IDLE, Music::Service::STATE_PENDING);
    ASSERT_FALSE(changes.empty());
    EXPECT_EQ(changes.front(), toPending);
    EXPECT_EQ(std::count(changes.begin(), changes.end(), toPending), 1);
    // One line for three updates: the first had no device, and the third equalled the parameters
    // already in use.
    EXPECT_EQ(log_.count("[KXPlaylistsSyncManager] Params updated"), 1u);
    EXPECT_EQ(log_.count("[KXPlaylistsSyncManager]     Upload: " + a->getId()), 1u);
    EXPECT_EQ(log_.count("[KXPlaylistsSyncManager] Bound to " + server().httpsURL()), 1u);
    EXPECT_EQ(recorder_.events, (std::vector<std::string>{"sync started", "start U:" + idOf("A"),
                                                          "finish U:" + idOf("A"), "sync finished SUCCESS"}));
    EXPECT_EQ(log_.count("[KXPlaylistsSyncManager] Result: SUCCESS"), 1u);
    expectIdle();
}

// A booking the web service refuses stops the upload before it runs; the
// operation is told as started and finished and keeps the error.
TEST_F(KXPlaylistsSyncManagerTest, ARefusedBookingStaysOnItsOperation) {
    Json::Value fault;
    fault["path"] = "/oktu/v1/" + Site::OktuService::EKCBCHJD_VOJLX_ID;
    fault["kind"] = "status";
    fault["status"] = 400;
    fault["body"] = R"({"error":{"errorCode":1011,"message":"not enough space"}})";
    fault["times"] = -1;
    // In place before the sync starts, so the upload's first booking already meets it.
    standIn().fault(fault);
    const auto a = playlist("A", {track("a1", 2000)});
    manager_.bindToDevice(makeDevice());
    manager_.updateParams({{}, {a}});
    ASSERT_TRUE(runUntil([&] { return !manager_.isSyncing(); }));

    EXPECT_EQ(recorder_.events, (std::vector<std::string>{"sync started", "start U:" + idOf("A"),
                                                          "finish U:" + idOf("A"), "sync finished FAILURE"}));
    ASSERT_TRUE(manager_.lastResult());
    // The same refusal shows on two levels: as the sync's result here, and as a WebDAV error on
    // the operation below.
    EXPECT_EQ(manager_.lastResult()->getError(), ServiceResult::OUT_OF_SPACE_ERROR);
    EXPECT_EQ(log_.count("[KXPlaylistsSyncManager] Result: OUT OF SPACE ERROR"), 1u);
    ASSERT_EQ(manager_.finishedOperations().size(), 1u);
    const auto status = manager_.finishedOperations()[0]->getStatus();
    EXPECT_EQ(status.state, Music::SyncServiceOperation::STATE_PREPARED);
    ASSERT_TRUE(status.error);
    EXPECT_EQ(status.error->code(), WebDav::Error::OUT_OF_SPACE);
}

// Unbinding ends the sync without a finish notice; the service is cancelled
// and its later reports reach nobody.
TEST_F(KXPlaylistsSyncManagerTest, UnbindingDuringASyncCancelsIt) {
    const auto held = gate();
    const auto a = playlist("A", {track("a1", 4000, held)});
    const auto device = makeDevice();
    manager_.bindToDevice(device);
    manager_.updateParams({{}, {a}});
    // The worker now waits at byte 2000 of 4000, so the upload cannot finish before the device is
    // unbound.
    ASSERT_TRUE(held->waitForArrivals(1));
    ASSERT_TRUE(currentIs("U:" + idOf("A")));
    manager_.bindToDevice(nullptr);
    expectIdle();
    // The held read doesn't look for a cancel, so the service can't end its run until the gate
    // opens.
    held->setOpen(true);
    // Asked of the service directly, since the manager no longer follows it.
    const auto result = enginetest::waitForResult(device->getSyncService());
    ASSERT_TRUE(result);
    EXPECT_EQ(result->getType(), ServiceResult::CANCELLED);
    // Runs what is still queued on the main loop, so a late report would reach the recorder before
    // the events are compared.
    platform::EventLoop::main().drain();
    // The upload's finish was told by the unbinding itself, which keeps started and finished
    // operations paired; "sync finished" stays absent.
    EXPECT_EQ(recorder_.events,
              (std::vector<std::string>{"sync started", "start U:" + idOf("A"), "finish U:" + idOf("A")}));
}

// A service torn down while idle: its invalid state is no sync's end, and it
// refuses new parameters.
TEST_F(KXPlaylistsSyncManagerTest, AnInvalidServiceIsNoSyncsEnd) {
    const auto device = makeDevice();
    manager_.bindToDevice(device);
    device->terminate();
    // The invalid state is heard on the main loop; waiting for its log line makes sure the update
    // below meets a manager that knows of it.
    ASSERT_TRUE(runUntil([&] { return log_.count("[KXPlaylistsSyncManager] Invalid state") == 1; }));
    manager_.updateParams({{}, {playlist("A", {track("a1", 1000)})}});
    EXPECT_EQ(log_.count("[KXPlaylistsSyncManager] Could not restart the service"), 1u);
    // The refused update must not be told as a sync's start either.
    EXPECT_TRUE(recorder_.events.empty());
    expectIdle();
}

}  // namespace
