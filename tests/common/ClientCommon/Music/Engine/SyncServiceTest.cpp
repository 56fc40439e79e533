// The sync service: its requests and status without a watch, and whole runs
// against the real WebDAV server over TLS-PSK with the web API stand-in
// booking the storage; faults of the watch through our fault proxy, faults
// of the web service through the stand-in. Uploads carry counted byte
// patterns, and a gate in the track stream holds a PUT in flight while the
// test acts.

#include "common/ClientCommon/Music/Engine/SyncService.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>

#include <json/reader.h>

#include "common/ClientCommon/Music/Engine/TrackerManager.h"
#include "desktop/Music/Sources/Site/KXSiteRequestHandler.h"
#include "desktop/Music/Sources/WebDAV/KXWebDavAPI.h"
#include "tests/common/ClientCommon/Music/Engine/EngineTestData.h"
#include "tests/common/ClientCommon/Music/Engine/FakeSender.h"
#include "tests/common/ClientCommon/Music/Engine/WatchFolder.h"
#include "tests/support/site/SiteStandIn.h"

namespace {

using namespace enginetest;
using Music::Service;
using Music::ServiceResult;
using Music::SyncService;
using Music::SyncServiceOperation;
using WebDav::Error;

// Upper limit for the waits on another thread. Each wait returns as soon as its condition holds,
// so a large value costs time only when a test is about to fail.
constexpr auto kWait = std::chrono::seconds(180);
const char* const kWireId = "A1B2C3D4E5F6";

// A gate in a track's stream: the upload stops at byte AT until released.
struct Gate {
    explicit Gate(uint64_t at) : at(at) {}
    // Const, so the stream reads it without the mutex, which guards only the two flags below.
    const uint64_t at;
    std::mutex mutex;
    std::condition_variable changed;
    // Both flags only ever turn true. A gate released before the stream arrives holds nobody, and
    // a second release does no harm, which lets TearDown release every gate again.
    bool reached = false;
    bool open = false;

    // Runs on the thread that reads the stream. It tells the test that the byte is reached, then
    // waits without a time limit, so whoever makes a gate has to release it or the run hangs. The
    // wait gives up the mutex, which lets release() get in.
    void arrive() {
        std::unique_lock<std::mutex> lock(mutex);
        reached = true;
        changed.notify_all();
        changed.wait(lock, [this] { return open; });
    }
    // False when the stream didn't arrive within kWait. Both directions share one condition
    // variable, so each wait has its own predicate to tell its own wake-up from the other's.
    bool waitReached() {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, kWait, [this] { return reached; });
    }
    void release() {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        changed.notify_all();
    }
};

// Hands out the pattern bytes up to the gate, waits there once, then goes on as a plain
// PatternStream. The waiting happens inside read(), so the request that is sending this body stays
// open meanwhile.
class GatedStream : public PatternStream {
public:
    GatedStream(uint64_t size, std::shared_ptr<Gate> gate) : PatternStream(size), gate_(std::move(gate)) {}
    int64_t read(uint8_t* buffer, size_t length) override {
        const uint64_t offset = getOffset();
        // The offset is where the next byte would come from, so the stop comes before byte AT is
        // handed out. The flag belongs to this stream and spares later reads the gate's mutex.
        if (offset >= gate_->at && !passed_) {
            passed_ = true;
            gate_->arrive();
        }
        // Cuts a read short so that it ends exactly at the gate. With the gate at 1000 and a
        // buffer of 4096 bytes, the first read asks for 1000 bytes; the next one finds the offset
        // at 1000, waits, and then asks for its full length. Without the cut the first read would
        // carry bytes past the gate.
        if (offset < gate_->at) length = std::min<uint64_t>(length, gate_->at - offset);
        return PatternStream::read(buffer, length);
    }

private:
    std::shared_ptr<Gate> gate_;
    bool passed_ = false;
};

// Makes a new stream for each request but shares one gate among them. A track sent again after the
// release, as in a forced second run, therefore passes the gate without stopping.
class GatedReader : public PatternReader {
public:
    GatedReader(std::string hash, uint64_t size, std::shared_ptr<Gate> gate)
        : PatternReader(std::move(hash), size), size_(size), gate_(std::move(gate)) {}

protected:
    std::shared_ptr<Music::PCM::InputStream> doCreatePCMStream() const override {
        return std::make_shared<GatedStream>(size_, gate_);
    }

private:
    uint64_t size_;
    std::shared_ptr<Gate> gate_;
};

// The hash is "H" plus the title, and the tests find the file on the watch by it: title "a1" gives
// Ha1.sbc. With no gate the track reads as a plain pattern of SIZE bytes.
Music::LocalTrackPtr track(const std::string& title, uint64_t size, const std::shared_ptr<Gate>& gate = nullptr) {
    Music::LocalTrack::Builder builder;
    builder.setLocalInfo(Music::LocalTrackInfo{meta(title), Music::TrackSourceInfo{"/music/" + title, ""}});
    if (gate)
        builder.setReader(std::make_shared<GatedReader>("H" + title, size, gate));
    else
        builder.setReader(std::make_shared<PatternReader>("H" + title, size));
    return builder.buildLocalTrack();
}

// Builds new objects on every call. Two playlists made from equal arguments share their id, yet
// plans holding them compare unequal, so a test that wants an unchanged plan has to pass the same
// pointers again.
Music::LocalPlaylistPtr playlist(const std::string& id, const std::vector<Music::LocalTrackPtr>& tracks) {
    std::vector<LocalEntry> entries;
    for (const auto& t : tracks) entries.push_back({"s" + t->getMetadata().title, t});
    return localPlaylist("List " + id, identity(id), entries);
}

// One letter for the direction and the playlist's id, so that a whole run can be compared as a
// list of short strings.
std::string describe(const Music::SyncServiceOperationPtr& operation) {
    return std::string(operation->isUpload() ? "U:" : "D:") + operation->getPlaylistId();
}

// The id that playlist() gives a list of this name, for use in expected events.
std::string idOf(const std::string& name) { return identity(name).uniqueIdentifier_; }

// Hears everything the service reports.
class Recorder : public Music::SyncServiceListener {
public:
    // Entering the idle state counts as the end of a run. The status is read inside the callback,
    // so the two flags show what a listener sees at that very moment. They're set before the count
    // goes up, and under the same mutex, so a test woken by waitForEnds finds them filled in.
    void onStateChanged(const std::shared_ptr<Service>& service, Service::State from, Service::State to) override {
        std::lock_guard<std::mutex> lock(mutex_);
        events.push_back("state " + std::to_string(from) + "->" + std::to_string(to));
        if (to == Service::STATE_IDLE) {
            const auto status = std::static_pointer_cast<SyncService>(service)->getStatus();
            listsEmptyAtEnd =
                status.operations.finished.empty() && !status.operations.current && status.operations.pending.empty();
            resultAtEnd = status.lastResult != nullptr;
            ++ends_;
            changed_.notify_all();
        }
    }
    void onOperationStarted(const std::shared_ptr<SyncService>&, const Music::SyncServiceOperationPtr& op) override {
        std::lock_guard<std::mutex> lock(mutex_);
        events.push_back("start " + describe(op));
    }
    void onOperationFinished(const std::shared_ptr<SyncService>&, const Music::SyncServiceOperationPtr& op) override {
        std::lock_guard<std::mutex> lock(mutex_);
        events.push_back("finish " + describe(op));
        // Keeps the operation itself, since the service's own lists are already empty when the end
        // is reported. Tests read its final status and error from here.
        finished.push_back(op);
        // Runs with the mutex held, so the function must not call a Recorder method that locks it.
        // Set it before the run starts.
        if (afterFinish) afterFinish();
    }
    // Notes the total number of bytes at each change of the queue. The length of the list also
    // tells how often the service reported such a change.
    void onPendingOperationsChanged(const std::shared_ptr<SyncService>& service) override {
        std::lock_guard<std::mutex> lock(mutex_);
        totals.push_back(service->getStatus().progressInfo.progress.total);
    }

    // COUNT is the number of ends since the recorder was made, not since this call. A run that
    // ended before the test began to wait is therefore seen at once.
    bool waitForEnds(int count, std::chrono::milliseconds limit = kWait) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return ends_ >= count; });
    }
    // Leaves out the state changes, so that the order of starts and finishes can be compared with
    // an exact list.
    std::vector<std::string> operationEvents() {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::string> out;
        for (const auto& e : events)
            if (e.rfind("state", 0) != 0) out.push_back(e);
        return out;
    }
    // Counts the steps from idle to pending, which is how often a run was requested from rest. A
    // plan taken up by a run already under way adds none.
    int pendingStates() {
        std::lock_guard<std::mutex> lock(mutex_);
        return static_cast<int>(std::count(events.begin(), events.end(), "state 0->1"));
    }

    std::vector<std::string> events;
    // Tests clear this directly between runs, without the mutex, so do it only while no run is
    // active.
    std::vector<Music::SyncServiceOperationPtr> finished;
    std::vector<uint64_t> totals;
    std::function<void()> afterFinish;  // run on the run-loop thread
    bool listsEmptyAtEnd = false;
    bool resultAtEnd = false;

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int ends_ = 0;
};

// Runs the service's jobs with the params of the test.
class JobRunner : public KX::RunLoopHandler<Music::ServiceJob> {
public:
    explicit JobRunner(Music::ServiceParams params) : params_(std::move(params)) {}
    void process(const Music::ServiceJob& job) override {
        // An empty job is skipped. All jobs get the same params and with them the same cache,
        // connections and trackers.
        if (job) job(params_);
    }

private:
    Music::ServiceParams params_;
};

// The real transport with one fault of the link: the next track PUT fails
// as one whose link broke while its body was sent, and the watch may be
// gone from then on.
struct LinkFaults {
    // Guards the three flags. They're set on the test's thread or the run loop's and read by every
    // transport that shares this object.
    std::mutex mutex;
    bool breakNextTrackPut = false;
    bool goneAfterBreak = false;
    bool gone = false;
};

// Wraps a real transport. Every kind of request first checks whether the watch is gone; a streamed
// PUT can also fail once by itself. The other calls go straight to the inner transport, whatever
// the flags say.
class FlakyTransport : public WebDav::NativeAPI {
public:
    FlakyTransport(std::shared_ptr<WebDav::NativeAPI> inner, std::shared_ptr<LinkFaults> faults)
        : inner_(std::move(inner)), faults_(std::move(faults)) {}

    KX::SimpleResult<Error> init() override { return inner_->init(); }
    void reset() override { inner_->reset(); }
    WebDav::Result<WebDav::Response> performRequest(const WebDav::PropFindRequest& r) override { return pass(r); }
    WebDav::Result<WebDav::Response> performRequest(const WebDav::GetRequest& r) override { return pass(r); }
    WebDav::Result<WebDav::Response> performRequest(const WebDav::HeadRequest& r) override { return pass(r); }
    WebDav::Result<WebDav::Response> performRequest(const WebDav::SimplePutRequest& r) override { return pass(r); }
    WebDav::Result<WebDav::Response> performRequest(const WebDav::MakeCollectionRequest& r) override { return pass(r); }
    WebDav::Result<WebDav::Response> performRequest(const WebDav::DeleteRequest& r) override { return pass(r); }
    WebDav::Result<WebDav::Response> performRequest(const WebDav::StreamedPutRequest& r) override {
        {
            std::lock_guard<std::mutex> lock(faults_->mutex);
            // Only a path ending in .sbc counts as a track, so other files sent this way don't use
            // up the fault. The length is tested first because size() - 4 would wrap round on a
            // shorter path.
            const bool track = r.path.size() > 4 && r.path.compare(r.path.size() - 4, 4, ".sbc") == 0;
            if (track && faults_->breakNextTrackPut) {
                // Disarmed before it returns, so a second attempt gets through to the server
                // unless the watch is gone. Both flags change under one lock, so no later request
                // can see the break without its consequence.
                faults_->breakNextTrackPut = false;
                faults_->gone = faults_->goneAfterBreak;
                // Returned without calling the inner transport: the server gets nothing of this
                // PUT.
                return Error(Error::OUT_OF_SPACE);
            }
        }
        // The lock above ends with its block, because pass() takes the same mutex and a std::mutex
        // can't be locked twice by one thread.
        return pass(r);
    }
    KX::Result<std::vector<WebDav::PropertySet>, Error> parseProperties(const std::string& connectionString,
                                                                        const WebDav::Bytes& body) override {
        return inner_->parseProperties(connectionString, body);
    }
    void closeActiveSockets() override { inner_->closeActiveSockets(); }
    // The new instance is wrapped too and shares the fault flags. A bare inner instance would
    // still reach a watch that is meant to be gone.
    std::shared_ptr<WebDav::NativeAPI> createInstance() const override {
        return std::make_shared<FlakyTransport>(inner_->createInstance(), faults_);
    }

private:
    // Looks at the flag under the lock but sends the request outside it, so a long upload doesn't
    // block whoever wants to change the flags. A request already past the check carries on when
    // the watch goes.
    template <class R>
    WebDav::Result<WebDav::Response> pass(const R& request) {
        {
            std::lock_guard<std::mutex> lock(faults_->mutex);
            if (faults_->gone) return Error(Error::CONNECTION_ERROR);
        }
        return inner_->performRequest(request);
    }

    std::shared_ptr<WebDav::NativeAPI> inner_;
    std::shared_ptr<LinkFaults> faults_;
};

// The watch at a URL the test chooses (the server, or a proxy before it).
class TestConnections : public Music::ConnectionManager {
public:
    // Gives null without a tracker or before setWatch has named a URL. Otherwise it makes the
    // connection on first use and hands out the same one until a reset.
    std::shared_ptr<WebDav::Connection> getConnection(const std::shared_ptr<Music::Tracker>& tracker) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!tracker || url_.empty()) return nullptr;
        if (!connection_) {
            // The scheme decides on encryption: an https URL uses the key, while the plain HTTP
            // URL of a fault proxy gets an empty key and no TLS.
            const bool tls = url_.rfind("https://", 0) == 0;
            std::shared_ptr<WebDav::NativeAPI> transport = KXWebDavAPI::createPtr();
            if (faults_) transport = std::make_shared<FlakyTransport>(transport, faults_);
            connection_ =
                WebDav::Connection::createPtr(WebDav::ConnectionParams{url_, tls ? psk_ : "", tls}, transport);
        }
        return connection_;
    }
    // Drops the connection but keeps URL, key and faults, so the next getConnection connects to
    // the same watch anew.
    void resetConnection() override {
        std::lock_guard<std::mutex> lock(mutex_);
        connection_.reset();
    }
    // Dropping the old connection makes the next getConnection use the new URL. Leaving out FAULTS
    // also takes away those of an earlier call, which is how expectRepairedDirectly gets back to a
    // plain link.
    void setWatch(const std::string& url, const std::string& psk, std::shared_ptr<LinkFaults> faults = nullptr) {
        std::lock_guard<std::mutex> lock(mutex_);
        url_ = url;
        psk_ = psk;
        faults_ = std::move(faults);
        connection_.reset();
    }

private:
    std::mutex mutex_;
    std::string url_, psk_;
    std::shared_ptr<LinkFaults> faults_;
    std::shared_ptr<WebDav::Connection> connection_;
};

// Requests and status without a watch ---------------------------------------------

TEST(SyncServiceTest, IdleServiceAndRefusedRequests) {
    auto provider = Music::MutableDeviceDataProvider::createPtr();
    // Without a run loop the service is invalid from the start and refuses even a forced request.
    auto invalid = SyncService::createPtr(nullptr, provider);
    EXPECT_EQ(invalid->getState(), Service::STATE_INVALID);
    EXPECT_FALSE(invalid->syncPlaylists({{}, {playlist("A", {track("a", 10)})}}, true));

    auto loop = std::make_shared<Music::ServiceRunLoop>();  // never started: jobs wait
    auto service = SyncService::createPtr(loop, provider);
    const auto status = service->getStatus();
    EXPECT_EQ(status.state, Service::STATE_IDLE);
    EXPECT_EQ(status.progressInfo.remainingSeconds, -1);
    EXPECT_EQ(status.progressInfo.elapsedSeconds, -1);
    EXPECT_EQ(status.progressInfo.progress.total, 0u);
    EXPECT_EQ(status.progressInfo.progress.completed, 0u);
    EXPECT_TRUE(status.operations.finished.empty() && status.operations.pending.empty());
    EXPECT_FALSE(status.operations.current);
    EXPECT_FALSE(status.lastResult);
    // With no run under way the callback says cancel, so work that still asks it would stop.
    EXPECT_EQ(service->cancellationCallback(), KX::CANCEL);
    // An empty plan is refused even when forced, and the service stays idle.
    EXPECT_FALSE(service->syncPlaylists({}, true));
    EXPECT_EQ(service->getState(), Service::STATE_IDLE);

    const SyncService::Params a{{}, {playlist("A", {track("a", 10)})}};
    // Plans compare by the playlist objects: the same pointers are equal, while a new playlist
    // with the same contents isn't.
    EXPECT_EQ(a, (SyncService::Params{{}, a.toUpload}));
    EXPECT_FALSE(a == (SyncService::Params{{}, {playlist("A", {track("a", 10)})}}));
}

TEST(SyncServiceTest, CancelWhilePendingEndsAtOnceAndOnlyAForcedRequestStartsAgain) {
    auto provider = Music::MutableDeviceDataProvider::createPtr();
    // Given to the provider up front, so that the result of a run which never started can be
    // checked for carrying the known storage.
    const auto storage = Music::StorageInfo::createPtr(1000, {});
    provider->setDeviceData(Music::DeviceData::create({}, storage));
    // The loop isn't started, so the job can't run and the service stays pending. The end seen
    // after cancel() must therefore come from cancel() itself, on the test's own thread.
    auto loop = std::make_shared<Music::ServiceRunLoop>();
    auto service = SyncService::createPtr(loop, provider);
    auto recorder = std::make_shared<Recorder>();
    service->registerListener(recorder);

    const SyncService::Params plan{{}, {playlist("A", {track("a", 10)})}};
    EXPECT_TRUE(service->syncPlaylists(plan, false));
    EXPECT_EQ(service->getState(), Service::STATE_PENDING);
    // A request that is already pending is accepted again without changing the state.
    EXPECT_TRUE(service->syncPlaylists(plan, false));  // already pending
    service->cancel();
    EXPECT_EQ(service->getState(), Service::STATE_IDLE);
    const auto result = service->getStatus().lastResult;
    ASSERT_TRUE(result);
    EXPECT_EQ(result->getType(), ServiceResult::CANCELLED);
    EXPECT_EQ(result->getError(), ServiceResult::NO_ERROR);
    EXPECT_EQ(result->getStage(), SyncService::PREPARE_STAGE);
    EXPECT_EQ(result->getStorage(), storage);
    EXPECT_TRUE(recorder->listsEmptyAtEnd);
    EXPECT_TRUE(recorder->resultAtEnd);

    // After a cancel the same plan is refused unless it is forced. The forced request also clears
    // the last result, so a stale "cancelled" can't be read while the new run is pending.
    EXPECT_FALSE(service->syncPlaylists(plan, false));
    EXPECT_TRUE(service->syncPlaylists(plan, true));
    EXPECT_EQ(service->getState(), Service::STATE_PENDING);
    EXPECT_FALSE(service->getStatus().lastResult);
    service->invalidate();
}

TEST(SyncServiceTest, ARunWithoutAWatchFailsInThePrepareStage) {
    auto provider = Music::MutableDeviceDataProvider::createPtr();
    auto loop = std::make_shared<Music::ServiceRunLoop>();
    auto connections = std::make_shared<TestConnections>();
    // The connections have no URL and the params no tracker manager, so there is no watch to
    // reach.
    ASSERT_TRUE(loop->start(std::make_shared<JobRunner>(
        Music::ServiceParams{Music::PersonalMusicCache::createPtr(), connections, nullptr})));
    auto service = SyncService::createPtr(loop, provider);
    auto recorder = std::make_shared<Recorder>();
    service->registerListener(recorder);
    // The request itself is accepted; the missing watch shows up only when the job runs. The
    // result then names the prepare stage, and no operation was started.
    ASSERT_TRUE(service->syncPlaylists({{}, {playlist("A", {track("a", 10)})}}, false));
    ASSERT_TRUE(recorder->waitForEnds(1));
    const auto result = service->getStatus().lastResult;
    ASSERT_TRUE(result);
    EXPECT_EQ(result->getType(), ServiceResult::FAILURE);
    EXPECT_EQ(result->getError(), ServiceResult::COMMUNICATION_ERROR);
    EXPECT_EQ(result->getStage(), SyncService::PREPARE_STAGE);
    EXPECT_TRUE(recorder->operationEvents().empty());
}

// Whole runs against the real server ----------------------------------------------------

class SyncRunTest : public PersonalFolderSuite {
protected:
    void setUpWithServer() override {
        PersonalFolderSuite::setUpWithServer();
        site_ = std::make_unique<testsupport::site::SiteStandIn>();
        std::string why;
        ASSERT_TRUE(site_->start(&why)) << why;
        site_->setMusicWatch(kWireId);

        KXSiteRequestHandler::Options options;
        options.timeout = std::chrono::seconds(60);
        options.connectTo = site_->connectToEntries();
        options.caFile = site_->caFile();
        auto auth = Site::AuthenticationManager::createPtr();
        auth->authenticate(Site::OAuth("access-0", "refresh-0"));
        api_ = Site::API::createPtr(Site::ENVIRONMENT_PRODUCTION, KXSiteRequestHandler::create(options), auth);
        trackers_ = Music::TrackerManager::createPtr(api_, nullptr);
        Site::TrackerInfo::Data info;
        info.version = "Vela";
        info.wireId = kWireId;
        info.deviceId = kWireId;
        info.ipAddress = "127.0.0.1";
        info.features = {"MUSIC"};
        trackers_->setCurrentTrackerInfo(Site::TrackerInfo(info));

        connections_ = std::make_shared<TestConnections>();
        // Tests start out on the direct TLS link with the server's key. Those that need a fault
        // call setWatch again before they start a run.
        connections_->setWatch(server().httpsURL(), server().pskHex());
        cache_ = Music::PersonalMusicCache::createPtr();
        loop_ = std::make_shared<Music::ServiceRunLoop>();
        ASSERT_TRUE(loop_->start(std::make_shared<JobRunner>(Music::ServiceParams{cache_, connections_, trackers_})));
        provider_ = Music::MutableDeviceDataProvider::createPtr();
        service_ = SyncService::createPtr(loop_, provider_);
        recorder_ = std::make_shared<Recorder>();
        service_->registerListener(recorder_);
    }
    // Gates come first: if a test stopped at a failed ASSERT while a PUT was held, the run loop's
    // thread would still be waiting in the gate. The service can be null when the set-up itself
    // failed.
    void TearDown() override {
        for (const auto& gate : gates_) gate->release();
        if (service_) service_->invalidate();
    }

    // The watch as the device knows it when a run begins (a loaded cache:
    // the run asks the web service for no tracker).
    void loadCache() { ASSERT_FALSE(cache_->reloadPlaylists(api()).isError()); }

    std::shared_ptr<Gate> gate(uint64_t at) {
        // Kept by the fixture as well, so TearDown can open it however the test ends.
        gates_.push_back(std::make_shared<Gate>(at));
        return gates_.back();
    }

    // Runs PLAN to its end; the result.
    std::shared_ptr<const Music::SyncServiceResult> run(const SyncService::Params& plan, bool force = false) {
        // Counts the runs this test has asked for, to match the recorder's count of ends. A
        // request that is refused, or that joins the run under way, brings no end of its own; such
        // calls go to the service directly, or the next wait would last until its limit.
        ++ends_;
        EXPECT_TRUE(service_->syncPlaylists(plan, force));
        EXPECT_TRUE(recorder_->waitForEnds(ends_));
        return service_->getStatus().lastResult;
    }
    // Like run() but returns at once, for tests that act while the upload is held. Pair it with
    // waitForEnd().
    bool start(const SyncService::Params& plan, bool force = false) {
        ++ends_;
        return service_->syncPlaylists(plan, force);
    }
    std::shared_ptr<const Music::SyncServiceResult> waitForEnd() {
        EXPECT_TRUE(recorder_->waitForEnds(ends_));
        return service_->getStatus().lastResult;
    }

    // Returns void because ASSERT_TRUE needs it. A missing result ends only this helper, not the
    // test that called it.
    static void expectResult(const std::shared_ptr<const Music::SyncServiceResult>& result,
                             ServiceResult::ResultType type, ServiceResult::ErrorType error, SyncService::Stage stage) {
        ASSERT_TRUE(result);
        EXPECT_EQ(result->getType(), type);
        EXPECT_EQ(result->getError(), error);
        EXPECT_EQ(result->getStage(), stage);
    }

    // The bookings the stand-in received, as "BYTES/ENTITIES".
    std::vector<std::string> bookings() {
        std::vector<std::string> out;
        for (const auto& request : site_->requests()) {
            if (request["method"].asString() != "POST" || request["target"].asString().find("/oktu/") != 0) continue;
            Json::Value body;
            std::string errors;
            std::istringstream in(request["body"].asString());
            Json::parseFromStream(Json::CharReaderBuilder(), in, &body, &errors);
            out.push_back(std::to_string(body["reservedBytes"].asUInt64()) + "/" +
                          std::to_string(body["numEntities"].asUInt64()));
        }
        return out;
    }
    void webFault(int status, const std::string& body, int times) {
        Json::Value f;
        f["path"] = "/oktu/v1/" + Site::OktuService::EKCBCHJD_VOJLX_ID;
        f["kind"] = "status";
        f["status"] = status;
        f["body"] = body;
        f["times"] = times;
        site_->fault(f);
    }

    // Asks the cache where the playlist lies on the watch, since the folder isn't chosen by the
    // test. Empty when the cache has no such playlist.
    std::string folderOf(const Music::LocalPlaylistPtr& local) {
        const auto remote = cache_->getPendingPlaylist(local->getId());
        return remote ? remote->getPath().getParent().toString() : std::string();
    }
    // A forced sync of A straight to the server (no proxy, no faults) repairs
    // the watch: it succeeds and A's track file FILE holds SIZE bytes again.
    void expectRepairedDirectly(const Music::LocalPlaylistPtr& a, const std::string& file, uint64_t size) {
        connections_->setWatch(server().httpsURL(), server().pskHex());
        // Forced, because a plain request is refused after a cancelled run.
        expectResult(run({{}, {a}}, true), ServiceResult::SUCCESS, ServiceResult::NO_ERROR,
                     SyncService::OPERATIONS_STAGE);
        EXPECT_EQ(sizeOnWatch(folderOf(a) + "/" + file), size);
    }
    // Reads the server's disk rather than asking over WebDAV, so it works whatever link the test
    // has set up and adds nothing to the request log. A missing file gives 0.
    uint64_t sizeOnWatch(const std::string& path) {
        std::error_code ec;
        const auto size = std::filesystem::file_size(server().diskPath(path), ec);
        return ec ? 0 : size;
    }

    std::unique_ptr<testsupport::site::SiteStandIn> site_;
    std::shared_ptr<Site::API> api_;
    std::shared_ptr<Music::TrackerManager> trackers_;
    std::shared_ptr<TestConnections> connections_;
    Music::PersonalMusicCachePtr cache_;
    std::shared_ptr<Music::ServiceRunLoop> loop_;
    std::shared_ptr<Music::MutableDeviceDataProvider> provider_;
    Music::SyncServicePtr service_;
    std::shared_ptr<Recorder> recorder_;
    std::vector<std::shared_ptr<Gate>> gates_;
    int ends_ = 0;
};

TEST_F(SyncRunTest, RemovalsFirstThenUploadsThenAPassWithNothingLeft) {
    const auto old = watchPlaylist("old", "Old", "C", 2);
    // Put on the server before the cache is loaded, so that the run knows the playlist it is to
    // remove.
    putPlaylist(server(), old);
    loadCache();
    const auto a = playlist("A", {track("a1", 3000), track("a2", 2000)});
    const auto b = playlist("B", {track("b1", 1500)});
    const size_t before = server().requests().size();

    auto result = run({{old}, {a, b}});
    expectResult(result, ServiceResult::SUCCESS, ServiceResult::NO_ERROR, SyncService::OPERATIONS_STAGE);
    EXPECT_EQ(recorder_->operationEvents(),
              (std::vector<std::string>{"start D:" + old->getId(), "finish D:" + old->getId(), "start U:" + idOf("A"),
                                        "finish U:" + idOf("A"), "start U:" + idOf("B"), "finish U:" + idOf("B")}));
    EXPECT_TRUE(recorder_->listsEmptyAtEnd);
    ASSERT_FALSE(recorder_->totals.empty());
    // 3000 + 2000 + 1500 bytes of tracks; the removal adds nothing to the total.
    EXPECT_EQ(recorder_->totals.front(), 6500u);

    // The watch holds both playlists whole, and the old one is gone.
    const auto files = filesBelow(server(), "/personal");
    EXPECT_FALSE(files.count("old/"));
    EXPECT_EQ(sizeOnWatch(folderOf(a) + "/Ha1.sbc"), 3000u);
    EXPECT_EQ(sizeOnWatch(folderOf(a) + "/Ha2.sbc"), 2000u);
    EXPECT_EQ(sizeOnWatch(folderOf(b) + "/Hb1.sbc"), 1500u);
    const auto written = writesSince(server(), before);
    // Position of a request among the run's writes. A line that isn't there gets the index past
    // the end, so EXPECT_LT fails when its left-hand request was never sent.
    auto at = [&](const std::string& line) {
        return std::find(written.begin(), written.end(), line) - written.begin();
    };
    EXPECT_LT(at("DELETE /personal/old"), at("PUT " + folderOf(a) + "/Ha1.sbc"));
    EXPECT_LT(at("PUT " + folderOf(a) + "/Ha2.sbc"), at("PUT " + folderOf(b) + "/Hb1.sbc"));

    // The last booking is what the watch holds: the two playlists' data.
    const auto booked = bookings();
    ASSERT_FALSE(booked.empty());
    // The expected booking comes from the cache's own total, which isn't just the 6500 bytes of
    // tracks the test sent. The "2" is the number of playlists.
    const uint64_t held = cache_->getSavedPlaylists().calculateTotalDataSize();
    EXPECT_EQ(booked.back(), std::to_string(held) + "/2");
    const auto data = provider_->getDeviceData();
    ASSERT_TRUE(data);
    EXPECT_EQ(data->getPlaylists().size(), 2u);
    ASSERT_TRUE(data->getStorageInfo());
    EXPECT_EQ(data->getStorageInfo()->getPersonalMusicService()->info().allocatedBytes, held);
    EXPECT_EQ(result->getStorage(), data->getStorageInfo());

    const auto status = service_->getStatus();
    EXPECT_EQ(status.progressInfo.remainingSeconds, -1);
    EXPECT_EQ(status.progressInfo.progress.total, 0u);

    // Nothing changed: the next run has one pass with nothing to do: no
    // request to the watch (no final check) and no booking. A session's own
    // HEAD of /personal (the check of a new connection, or the close of the
    // last run's session, which may reach the server after that run has
    // reported) is no work of the pass and is not counted.
    const auto work = [&] {
        std::vector<std::string> lines;
        for (const auto& request : server().requests())
            if (!(request.method == "HEAD" && request.target == "/personal"))
                lines.push_back(request.method + " " + request.target);
        return lines;
    };
    const size_t second = work().size();
    const size_t bookedBefore = booked.size();
    // Cleared so that the count below belongs to the second run. Both uploads are still reported
    // as finished, although neither sends anything.
    recorder_->finished.clear();
    result = run({{}, {a, b}});
    expectResult(result, ServiceResult::SUCCESS, ServiceResult::NO_ERROR, SyncService::OPERATIONS_STAGE);
    EXPECT_EQ(recorder_->finished.size(), 2u);
    const auto requests = work();
    EXPECT_EQ(requests.size(), second) << [&] {
        std::string extra;
        // Lists the surplus requests when the check fails. The min keeps the start within the list
        // should there be fewer requests than before.
        for (size_t i = std::min(second, requests.size()); i < requests.size(); ++i) extra += requests[i] + "; ";
        return extra;
    }();
    EXPECT_EQ(bookings().size(), bookedBefore);
}

TEST_F(SyncRunTest, ANewPlanDuringTheRunIsCarriedOutInTheSameRun) {
    loadCache();
    const auto held = gate(1000);
    const auto a = playlist("A", {track("a1", 4000, held)});
    const auto b = playlist("B", {track("b1", 1000)});
    ASSERT_TRUE(start({{}, {a}}));
    ASSERT_TRUE(held->waitReached());
    // Sent to the service directly: start() would count a second end, but the new plan is carried
    // out by the run under way, which ends once. The single step to pending below confirms it.
    EXPECT_TRUE(service_->syncPlaylists({{}, {a, b}}, false));
    held->release();
    expectResult(waitForEnd(), ServiceResult::SUCCESS, ServiceResult::NO_ERROR, SyncService::OPERATIONS_STAGE);
    EXPECT_EQ(recorder_->pendingStates(), 1);
    EXPECT_EQ(sizeOnWatch(folderOf(a) + "/Ha1.sbc"), 4000u);
    EXPECT_EQ(sizeOnWatch(folderOf(b) + "/Hb1.sbc"), 1000u);
}

TEST_F(SyncRunTest, APlanRepeatedUnchangedKeepsTheWaitingOperations) {
    loadCache();
    const auto held = gate(1000);
    const auto a = playlist("A", {track("a1", 4000, held)});
    const auto b = playlist("B", {track("b1", 1000)});
    ASSERT_TRUE(start({{}, {a, b}}));
    ASSERT_TRUE(held->waitReached());
    // A is held at byte 1000, so B is the one operation still waiting.
    const auto waiting = service_->getStatus().operations.pending;
    ASSERT_EQ(waiting.size(), 1u);
    EXPECT_EQ(recorder_->totals, std::vector<uint64_t>{5000});
    // The same playlist objects make an equal plan. The service accepts it but leaves the queue
    // alone: the waiting operation is later found by pointer, and the total of 4000 + 1000 bytes
    // is reported just once.
    EXPECT_TRUE(service_->syncPlaylists({{}, {a, b}}, false));
    held->release();
    expectResult(waitForEnd(), ServiceResult::SUCCESS, ServiceResult::NO_ERROR, SyncService::OPERATIONS_STAGE);
    // The same operation ran, and nobody heard of a queue change.
    ASSERT_EQ(recorder_->finished.size(), 2u);
    EXPECT_EQ(recorder_->finished[1], waiting[0]);
    EXPECT_EQ(recorder_->totals, std::vector<uint64_t>{5000});
}

TEST_F(SyncRunTest, InvalidatedDuringAPutTheRunStopsWithoutAResult) {
    loadCache();
    const auto held = gate(1000);
    const auto a = playlist("A", {track("a1", 4000, held), track("a2", 1000)});
    ASSERT_TRUE(start({{}, {a}}));
    ASSERT_TRUE(held->waitReached());
    service_->invalidate();
    EXPECT_EQ(service_->getState(), Service::STATE_INVALID);
    EXPECT_EQ(service_->cancellationCallback(), KX::CANCEL);
    // Opened only after the service is invalid, so the upload can't complete before the
    // cancellation reaches it.
    held->release();
    // Jobs run in order: once this one runs, the run has returned.
    std::promise<void> ran;
    loop_->postAsync([&ran](const Music::ServiceParams&) { ran.set_value(); });
    ASSERT_EQ(ran.get_future().wait_for(kWait), std::future_status::ready);
    // The run that returns late must not move the service out of the invalid state, leave a result
    // or report a step from running to idle. The second track isn't sent, and even a forced
    // request is refused.
    EXPECT_EQ(service_->getState(), Service::STATE_INVALID);
    EXPECT_FALSE(service_->getStatus().lastResult);
    EXPECT_EQ(std::count(recorder_->events.begin(), recorder_->events.end(), "state 2->0"), 0);
    EXPECT_EQ(sizeOnWatch(folderOf(a) + "/Ha2.sbc"), 0u);
    EXPECT_FALSE(service_->syncPlaylists({{}, {a}}, true));
}

// The tear-down cancels the upload of a playlist new to the watch while its
// file is partly written: an invalid service queues no removal of it (no run
// would ever carry it out) and shows no operation at all.
TEST_F(SyncRunTest, InvalidatedDuringAnUploadOfANewPlaylistLeavesNoOperationQueued) {
    loadCache();
    const auto held = gate(1000);
    // The gate is in the second track, so the first one is whole and A is known on the watch when
    // the service is torn down. That's the situation in which cancelling just the upload would
    // queue a removal.
    const auto a = playlist("A", {track("a1", 1000), track("a2", 4000, held)});
    ASSERT_TRUE(start({{}, {a}}));
    ASSERT_TRUE(held->waitReached());
    service_->invalidate();
    held->release();
    std::promise<void> ran;
    loop_->postAsync([&ran](const Music::ServiceParams&) { ran.set_value(); });
    ASSERT_EQ(ran.get_future().wait_for(kWait), std::future_status::ready);
    // The first track is on the watch, and with it A's playlist.
    EXPECT_TRUE(cache_->getPendingPlaylist(a->getId()));
    const auto status = service_->getStatus();
    EXPECT_EQ(status.state, Service::STATE_INVALID);
    EXPECT_TRUE(status.operations.pending.empty());
    EXPECT_FALSE(status.operations.current);
    EXPECT_TRUE(status.operations.finished.empty());
}

TEST_F(SyncRunTest, BookingsAreSentOnlyWhenTheyChangeSomething) {
    const auto tracker = trackers_->getCurrentTracker();
    ASSERT_TRUE(tracker);
    const auto cancel = KX::CancellationCallback();
    auto booked = Music::updateStorageInfo(tracker, 5000, 2, cancel);
    ASSERT_FALSE(booked.isError());
    EXPECT_EQ((*booked.value())->getPersonalMusicService()->info().allocatedBytes, 5000u);
    EXPECT_EQ(bookings(), std::vector<std::string>{"5000/2"});
    // The same bytes and count as already booked: the call succeeds without sending a request, so
    // the number of bookings stays at one.
    EXPECT_FALSE(Music::updateStorageInfo(tracker, 5000, 2, cancel).isError());
    EXPECT_EQ(bookings().size(), 1u);

    webFault(400, R"({"error":{"errorCode":1011,"message":"not enough space"}})", 1);
    EXPECT_TRUE(Music::updateStorageInfo(tracker, 9000, 3, cancel).isError(Site::Error::NOT_ENOUGH_SPACE));
    // A refused booking leaves the tracker's last known storage as it was, 5000 bytes, not the
    // 9000 asked for.
    EXPECT_EQ(tracker->getStorageInfo()->getPersonalMusicService()->info().allocatedBytes, 5000u);
    EXPECT_TRUE(Music::updateStorageInfo(nullptr, 1, 1, cancel).isError());
}

TEST_F(SyncRunTest, CancelDuringAPutEndsTheRunAndAForcedRunRepairs) {
    loadCache();
    const auto held = gate(200000);
    const auto a = playlist("A", {track("a1", 600000, held), track("a2", 1000)});
    ASSERT_TRUE(start({{}, {a}}));
    ASSERT_TRUE(held->waitReached());
    // While the PUT is held: the run's progress and position.
    const auto status = service_->getStatus();
    EXPECT_EQ(status.state, Service::STATE_RUNNING);
    // 600000 + 1000 bytes for the two tracks. The completed part can't pass 200000, because the
    // stream hands out nothing beyond the gate while it is closed.
    EXPECT_EQ(status.progressInfo.progress.total, 601000u);
    EXPECT_LE(status.progressInfo.progress.completed, 200000u);
    EXPECT_GE(status.progressInfo.elapsedSeconds, 0);
    ASSERT_TRUE(status.operations.current);
    EXPECT_EQ(describe(status.operations.current), "U:" + idOf("A"));
    EXPECT_TRUE(status.operations.pending.empty());
    // The callback turns from continue to cancel with cancel() itself, while the PUT is still
    // held. The upload notices once the gate opens.
    EXPECT_EQ(service_->cancellationCallback(), KX::CONTINUE);
    service_->cancel();
    EXPECT_EQ(service_->cancellationCallback(), KX::CANCEL);
    held->release();
    expectResult(waitForEnd(), ServiceResult::CANCELLED, ServiceResult::NO_ERROR, SyncService::OPERATIONS_STAGE);
    ASSERT_EQ(recorder_->finished.size(), 1u);
    EXPECT_EQ(recorder_->finished[0]->getStatus().error->code(), Error::CANCELLED);
    EXPECT_TRUE(recorder_->listsEmptyAtEnd);

    EXPECT_FALSE(service_->syncPlaylists({{}, {a}}, false));
    // The same playlist is sent again. Its gate is already open, so the new stream runs straight
    // through and both files end up whole.
    expectResult(run({{}, {a}}, true), ServiceResult::SUCCESS, ServiceResult::NO_ERROR, SyncService::OPERATIONS_STAGE);
    EXPECT_EQ(sizeOnWatch(folderOf(a) + "/Ha1.sbc"), 600000u);
    EXPECT_EQ(sizeOnWatch(folderOf(a) + "/Ha2.sbc"), 1000u);
}

// An upload the user cancels on its own: the partial copy of a playlist new
// to the watch is removed next; a playlist the watch already held stays.
TEST_F(SyncRunTest, AnUploadCancelledAloneRemovesOnlyWhatItBroughtNew) {
    // The watch holds B already; the user adds a track to it, then cancels.
    loadCache();
    const auto heldB = gate(1000);
    const auto b = playlist("B", {track("b1", 1500)});
    expectResult(run({{}, {b}}), ServiceResult::SUCCESS, ServiceResult::NO_ERROR, SyncService::OPERATIONS_STAGE);
    const std::string folderB = folderOf(b);
    // An empty folder would turn the prefix in the last check into a bare "DELETE " and make it
    // match every removal, so the test stops here instead.
    ASSERT_FALSE(folderB.empty());

    const auto heldA = gate(1000);
    // A's first track arrives whole before the user cancels during its second.
    const auto a = playlist("A", {track("a1", 1000), track("a2", 5000, heldA)});
    // The same id as the playlist of the first run, with one track more, so this is an upload to a
    // playlist the watch already holds.
    const auto b2 = playlist("B", {track("b1", 1500), track("b2", 5000, heldB)});
    const auto c = playlist("C", {track("c1", 1000)});
    const size_t before = server().requests().size();
    ASSERT_TRUE(start({{}, {a, b2, c}}));

    ASSERT_TRUE(heldA->waitReached());
    auto current = service_->getStatus().operations.current;
    ASSERT_TRUE(current);
    EXPECT_EQ(describe(current), "U:" + idOf("A"));
    // Cancels the operation, not the service: the run goes on with the next one and still ends in
    // success, although two of its uploads were cancelled.
    current->cancel();
    heldA->release();

    ASSERT_TRUE(heldB->waitReached());
    current = service_->getStatus().operations.current;
    ASSERT_TRUE(current);
    EXPECT_EQ(describe(current), "U:" + idOf("B"));
    current->cancel();
    heldB->release();

    expectResult(waitForEnd(), ServiceResult::SUCCESS, ServiceResult::NO_ERROR, SyncService::OPERATIONS_STAGE);
    // The recorder's events aren't cleared between runs, so the first run's upload of B heads the
    // list.
    EXPECT_EQ(recorder_->operationEvents(),
              (std::vector<std::string>{
                  // the first run
                  "start U:" + idOf("B"), "finish U:" + idOf("B"),
                  // A cancelled, its partial copy removed next
                  "start U:" + idOf("A"), "finish U:" + idOf("A"), "start D:" + idOf("A"), "finish D:" + idOf("A"),
                  // B cancelled: it was on the watch, nothing removed
                  "start U:" + idOf("B"), "finish U:" + idOf("B"), "start U:" + idOf("C"), "finish U:" + idOf("C")}));
    EXPECT_FALSE(cache_->getSavedPlaylist(a->getId()));
    EXPECT_EQ(sizeOnWatch(folderB + "/Hb1.sbc"), 1500u);
    EXPECT_TRUE(cache_->getSavedPlaylist(b->getId()));
    EXPECT_EQ(sizeOnWatch(folderOf(c) + "/Hc1.sbc"), 1000u);
    // Checks every write of the second run for a removal of B's folder or of anything in it.
    for (const auto& line : writesSince(server(), before)) EXPECT_NE(line.rfind("DELETE " + folderB, 0), 0u) << line;
}

// The web service refuses or fails a booking: the upload never runs, keeps
// the error that stopped it, and the run ends.
TEST_F(SyncRunTest, RefusedAndFailedBookings) {
    struct Case {
        const char* name;
        int status;
        std::string body;
        int times;
        ServiceResult::ResultType type;
        ServiceResult::ErrorType error;
        // Empty means that the upload is expected to succeed.
        std::optional<Error::CODE> operationError;
    } cases[] = {
        {"not enough space", 400, R"({"error":{"errorCode":1011,"message":"not enough space"}})", 1,
         ServiceResult::FAILURE, ServiceResult::OUT_OF_SPACE_ERROR, Error::OUT_OF_SPACE},
        {"web service down", 503, "", 4, ServiceResult::FAILURE, ServiceResult::COMMUNICATION_ERROR,
         Error::CONNECTION_ERROR},
        {"stale version twice", 400, R"({"error":{"errorCode":1012,"message":"version"}})", 2, ServiceResult::FAILURE,
         ServiceResult::COMMUNICATION_ERROR, Error::CONNECTION_ERROR},
        {"stale version once", 400, R"({"error":{"errorCode":1012,"message":"version"}})", 1, ServiceResult::SUCCESS,
         ServiceResult::NO_ERROR, std::nullopt},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        removeBelow(server(), "/personal");
        // Each case starts from an empty watch: the folder is cleared first and the cache is then
        // read again, or it would still hold the last case's playlist.
        cache_->reset();
        loadCache();
        site_->control("clear", Json::Value(Json::objectValue));
        webFault(c.status, c.body, c.times);
        recorder_->finished.clear();
        const auto a = playlist("A" + std::to_string(n++), {track("a", 2000)});
        expectResult(run({{}, {a}}, true), c.type, c.error, SyncService::OPERATIONS_STAGE);
        ASSERT_FALSE(recorder_->finished.empty());
        const auto status = recorder_->finished[0]->getStatus();
        if (c.operationError) {
            // Still prepared: the operation was reported as finished with its error but hadn't
            // begun to run, and no track file is on the watch.
            EXPECT_EQ(status.state, SyncServiceOperation::STATE_PREPARED);
            ASSERT_TRUE(status.error);
            EXPECT_EQ(status.error->code(), *c.operationError);
            EXPECT_EQ(sizeOnWatch(folderOf(a) + "/Ha.sbc"), 0u);
        } else {
            EXPECT_EQ(status.state, SyncServiceOperation::STATE_FINISHED);
            EXPECT_FALSE(status.error);
        }
    }
}

// Faults of the watch during a PUT, through our fault proxy over plain HTTP.
TEST_F(SyncRunTest, FaultsOfTheWatchDuringAPut) {
    struct Case {
        const char* name;
        std::vector<std::string> proxy;
        bool vanish;  // the watch goes away while the PUT is held
        ServiceResult::ErrorType error;
    } cases[] = {
        {"the watch is full",
         {"--methods", "PUT", "--path-contains", ".sbc", "--answer", "507"},
         false,
         ServiceResult::OUT_OF_SPACE_ERROR},
        {"the watch vanishes mid-PUT", {}, true, ServiceResult::COMMUNICATION_ERROR},
        {"the watch answers 500",
         {"--methods", "PUT", "--path-contains", ".sbc", "--answer", "500"},
         false,
         ServiceResult::COMMUNICATION_ERROR},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        removeBelow(server(), "/personal");
        cache_->reset();
        loadCache();
        auto proxy = server().startFaultProxy(server().httpPort(), c.proxy);
        ASSERT_TRUE(proxy);
        connections_->setWatch(proxy->url(), "");
        // Only the vanishing watch needs the upload held, so that the proxy goes while part of the
        // body is still unsent. The other cases get their answer from the proxy and use a plain
        // track.
        const auto held = c.vanish ? gate(20000) : nullptr;
        const auto a = playlist("A" + std::to_string(n++), {track("a", 60000, held)});
        ASSERT_TRUE(start({{}, {a}}, true));
        if (held) {
            ASSERT_TRUE(held->waitReached());
            // Destroying the proxy takes the watch away while the stream stands at byte 20000 of
            // 60000. The gate opens afterwards, so the rest of the body meets a dead link.
            proxy.reset();
            held->release();
        }
        expectResult(waitForEnd(), ServiceResult::FAILURE, c.error, SyncService::OPERATIONS_STAGE);

        // The next sync, straight to the server, repairs.
        proxy.reset();
        expectRepairedDirectly(a, "Ha.sbc", 60000u);
    }
}

// The watch goes away once the upload is done: the re-read after the pass
// fails, and the run ends in the final check.
TEST_F(SyncRunTest, AWatchLostBeforeTheFinalCheck) {
    loadCache();
    auto faults = std::make_shared<LinkFaults>();
    connections_->setWatch(server().httpsURL(), server().pskHex(), faults);
    // Called when the upload is reported as finished, which is after its requests and before the
    // watch is read again. The lock here is that of the faults, not the recorder's, which is
    // already held.
    recorder_->afterFinish = [faults] {
        std::lock_guard<std::mutex> lock(faults->mutex);
        faults->gone = true;
    };
    const auto a = playlist("A", {track("a1", 2000)});
    expectResult(run({{}, {a}}), ServiceResult::FAILURE, ServiceResult::COMMUNICATION_ERROR,
                 SyncService::FINAL_CHECK_STAGE);
    ASSERT_EQ(recorder_->finished.size(), 1u);
    // The upload itself did well and its file is whole; the failure belongs to the run alone.
    EXPECT_FALSE(recorder_->finished[0]->getStatus().error);
    EXPECT_EQ(sizeOnWatch(folderOf(a) + "/Ha1.sbc"), 2000u);
}

// A watch that stops taking the body: a cancel still ends the run, and the
// next sync repairs.
TEST_F(SyncRunTest, CancelWhileTheWatchStallsAPut) {
    loadCache();
    auto proxy = server().startFaultProxy(server().httpPort(),
                                          {"--methods", "PUT", "--path-contains", ".sbc", "--stall-after", "5000"});
    ASSERT_TRUE(proxy);
    connections_->setWatch(proxy->url(), "");
    const auto a = playlist("A", {track("a1", 400000)});
    ASSERT_TRUE(start({{}, {a}}));
    // Wait until the upload has begun sending (the stall holds it there).
    for (int i = 0; i < 18000 && service_->getStatus().progressInfo.progress.completed == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GT(service_->getStatus().progressInfo.progress.completed, 0u);
    // The body can't get through the stalled proxy, so the run has to end through the cancellation
    // and not because the upload completed.
    service_->cancel();
    expectResult(waitForEnd(), ServiceResult::CANCELLED, ServiceResult::NO_ERROR, SyncService::OPERATIONS_STAGE);

    proxy.reset();
    expectRepairedDirectly(a, "Ha1.sbc", 400000u);
}

// A watch that stops answering mid-upload, its connections left open: the
// upload uses its three attempts at the low-speed limit, the run then ends at
// once saying the watch stopped answering (a generous bound over the three
// 25 s limits), and the next sync repairs.
TEST_F(SyncRunTest, AWatchThatStopsAnsweringEndsTheRunAfterOneRequestsAttempts) {
    loadCache();
    auto proxy = server().startFaultProxy(server().httpPort(), {"--methods", "PUT", "--path-contains", ".sbc",
                                                                "--stall-after", "20000", "--silent-after-stall"});
    ASSERT_TRUE(proxy);
    connections_->setWatch(proxy->url(), "");
    const auto a = playlist("A", {track("a1", 3000000), track("a2", 3000000)});
    ASSERT_TRUE(start({{}, {a}}));
    proxy->waitForFault(std::chrono::seconds(180));
    ASSERT_EQ(proxy->faults(), 1);
    // The three limits of 25 s add up to 75 s, which leaves 15 s of slack. If the second track
    // were tried as well, the run would go well past this bound.
    ASSERT_TRUE(recorder_->waitForEnds(ends_, std::chrono::seconds(90)));
    const auto result = service_->getStatus().lastResult;
    expectResult(result, ServiceResult::FAILURE, ServiceResult::COMMUNICATION_ERROR, SyncService::OPERATIONS_STAGE);
    EXPECT_TRUE(result->isNoAnswer());
    // One finished operation, and its error carries the same "no answer" mark as the result of the
    // run.
    ASSERT_EQ(recorder_->finished.size(), 1u);
    const auto status = recorder_->finished[0]->getStatus();
    ASSERT_TRUE(status.error);
    EXPECT_TRUE(status.error->isNoAnswer());

    proxy.reset();
    expectRepairedDirectly(a, "Ha1.sbc", 3000000u);
}

// The transport reports a link that broke while a body was sent as a full
// watch. The run says "watch full" only when the watch still answers.
TEST_F(SyncRunTest, ALinkBrokenMidBodyIsAFullWatchOnlyWhileTheWatchAnswers) {
    struct Case {
        const char* name;
        bool gone;
        ServiceResult::ErrorType error;
        Error::CODE operationError;
    } cases[] = {
        {"the watch still answers", false, ServiceResult::OUT_OF_SPACE_ERROR, Error::OUT_OF_SPACE},
        {"the watch is gone", true, ServiceResult::COMMUNICATION_ERROR, Error::CONNECTION_ERROR},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        removeBelow(server(), "/personal");
        cache_->reset();
        loadCache();
        auto faults = std::make_shared<LinkFaults>();
        // Armed before setWatch hands the flags to the transport, so the first track PUT of the
        // run is the one that breaks.
        faults->breakNextTrackPut = true;
        faults->goneAfterBreak = c.gone;
        connections_->setWatch(server().httpsURL(), server().pskHex(), faults);
        recorder_->finished.clear();
        const auto a = playlist("A" + std::to_string(n++), {track("a", 3000)});
        expectResult(run({{}, {a}}, true), ServiceResult::FAILURE, c.error, SyncService::OPERATIONS_STAGE);
        ASSERT_EQ(recorder_->finished.size(), 1u);
        const auto status = recorder_->finished[0]->getStatus();
        ASSERT_TRUE(status.error);
        // The transport reports "out of space" in both cases. When the watch no longer answers,
        // the operation's own error is changed to a connection error too, not just the result of
        // the run.
        EXPECT_EQ(status.error->code(), c.operationError);

        expectRepairedDirectly(a, "Ha.sbc", 3000u);
    }
}

}  // namespace
