/*
 * Keeps one connection status for a watch and derives it from what a refresh service and a sync
 * service do. Both services post their jobs to one run loop, whose handler passes them the cache,
 * the connection manager and the tracker manager. Their state changes come back through listeners,
 * become a status here and go on to the registered listeners. The connection manager builds the
 * connection on demand from the session's parameters and the current tracker, and replaces it when
 * these change. A service's mutex is taken before the device's, so calls into a service are made
 * without the device mutex. Termination is final: the status stays terminated, and the tear-down
 * runs on a thread of its own.
 */
#include "common/ClientCommon/Music/Engine/KorvexMusicDevice.h"

#include <functional>

#include "common/ClientCommon/Music/Engine/DeviceDataProvider.h"
#include "common/ClientCommon/Music/Engine/Tracker.h"
#include "common/ClientCommon/Music/Engine/TrackerManager.h"
#include "common/ClientCommon/Music/Engine/Utils.h"
#include "common/ClientCommon/Util/RunLoop.h"
#include "common/ClientCommon/WebDAV/Connection.h"

namespace Music {

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

// Runs WORK on a short thread of its own and returns at once. The thread is
// a one-job run loop whose job holds the loop, so the loop ends with the job.
// Should no thread be available, WORK runs on the caller's thread.
void runDetached(std::function<void()> work) {
    auto loop = KX::SimpleRunLoop::createPtr();
    // WORK is copied into the job, not moved, because the fallback below still has to call it when
    // posting fails.
    if (!loop || !loop->postAsync([loop, work] { work(); })) {
        work();
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// The services and their listeners

class KorvexMusicDevice::InternalRefreshService : public RefreshService {
public:
    static std::shared_ptr<InternalRefreshService> createPtr(std::shared_ptr<ServiceRunLoop> runLoop,
                                                             std::shared_ptr<MutableDeviceDataProvider> provider) {
        // make_shared could reach only a public constructor, while new inside a member also
        // reaches a protected one. An inherited constructor keeps the access it has in the base
        // class, wherever the using line stands.
        return std::shared_ptr<InternalRefreshService>(
            new InternalRefreshService(std::move(runLoop), std::move(provider)));
    }

private:
    using RefreshService::RefreshService;
};

class KorvexMusicDevice::InternalSyncService : public SyncService {
public:
    static std::shared_ptr<InternalSyncService> createPtr(std::shared_ptr<ServiceRunLoop> runLoop,
                                                          std::shared_ptr<MutableDeviceDataProvider> provider) {
        return std::make_shared<InternalSyncService>(std::move(runLoop), std::move(provider));
    }
    using SyncService::SyncService;
};

// Holds the device weakly: the device owns the service and the service gets this listener, so a
// strong pointer would close a cycle and the device would never be destroyed. Once the device is
// gone, a late state change does nothing.
class KorvexMusicDevice::InternalRefreshServiceListener : public BaseServiceListener {
public:
    explicit InternalRefreshServiceListener(std::weak_ptr<KorvexMusicDevice> device) : device_(std::move(device)) {}
    void onStateChanged(const std::shared_ptr<Service>& service, Service::State from, Service::State to) override {
        if (const auto device = device_.lock()) device->onServiceStateChanged(service, from, to);
    }

private:
    const std::weak_ptr<KorvexMusicDevice> device_;
};

// Forwards state changes like the refresh listener, with the same weak pointer, and also reports
// the start of an operation. That makes the device connected in the middle of a run, without
// waiting for the run's result.
class KorvexMusicDevice::InternalSyncServiceListener : public SyncServiceListener {
public:
    explicit InternalSyncServiceListener(std::weak_ptr<KorvexMusicDevice> device) : device_(std::move(device)) {}
    void onStateChanged(const std::shared_ptr<Service>& service, Service::State from, Service::State to) override {
        if (const auto device = device_.lock()) device->onServiceStateChanged(service, from, to);
    }
    void onOperationStarted(const std::shared_ptr<SyncService>& service,
                            const std::shared_ptr<SyncServiceOperation>&) override {
        const auto device = device_.lock();
        if (device && service && service == device->syncService_) device->onConnected();
    }

private:
    const std::weak_ptr<KorvexMusicDevice> device_;
};

// ---------------------------------------------------------------------------
// The device

std::shared_ptr<KorvexMusicDevice> KorvexMusicDevice::createPtr(const MusicSessionParams& params) {
    // Listeners are registered after construction because they need a weak pointer to the device,
    // and none exists until a shared_ptr owns it.
    std::shared_ptr<KorvexMusicDevice> device(new KorvexMusicDevice(params));
    device->refreshService_->registerListener(std::make_shared<InternalRefreshServiceListener>(device));
    device->syncService_->registerListener(std::make_shared<InternalSyncServiceListener>(device));
    return device;
}

KorvexMusicDevice::KorvexMusicDevice(const MusicSessionParams& params)
    : params_(params),
      dataProvider_(MutableDeviceDataProvider::createPtr()),
      connectionManager_(InternalConnectionManager::createPtr(params_)),
      runLoop_(std::make_shared<InternalServiceRunLoop>()) {
    // The loop and its handler come first, since both services are handed the loop. Sharing it
    // also means that their jobs go through one handler and see the same cache.
    runLoop_->start(InternalServiceRunLoop::Handler::createPtr(connectionManager_, params_.trackerManager));
    refreshService_ = InternalRefreshService::createPtr(runLoop_, dataProvider_);
    syncService_ = InternalSyncService::createPtr(runLoop_, dataProvider_);
}

// Passes false so that the connection is ended on another thread: the last release of the device
// may happen anywhere, and should not wait there for the connection to end.
KorvexMusicDevice::~KorvexMusicDevice() { resetInternalData(false); }

std::shared_ptr<DeviceDataProvider> KorvexMusicDevice::getDataProvider() const { return dataProvider_; }

bool KorvexMusicDevice::isWorkerIdle() const { return runLoop_ && runLoop_->isIdle(); }

WebDav::ConnectionParams KorvexMusicDevice::getConnectionParams() const {
    return connectionManager_->getConnectionParams();
}

ConnectionStatus KorvexMusicDevice::getConnectionStatus() const {
    Lock lock(mutex_);
    return status_;
}

bool KorvexMusicDevice::registerListener(const std::shared_ptr<Listener>& listener) {
    if (!listener) return false;
    Lock lock(mutex_);
    // After termination the listener set has been cleared and no status change will follow, so a
    // new listener is refused, not kept for nothing.
    if (status_.state_ == ConnectionStatus::STATE_TERMINATED) return false;
    listeners_.insert(listener);
    return true;
}

void KorvexMusicDevice::unregisterListener(const std::shared_ptr<Listener>& listener) {
    if (!listener) return;
    Lock lock(mutex_);
    listeners_.erase(listener);
}

// The one place that changes the status. A terminated status is never left, and an equal status is
// not announced. Listeners are called with the device mutex held: the calling thread may re-enter
// the device, as the mutex is recursive, but other threads that need the mutex wait until the last
// listener returns.
void KorvexMusicDevice::setConnectionStatus(ConnectionStatus status) {
    Lock lock(mutex_);
    if (status_.state_ == ConnectionStatus::STATE_TERMINATED || status == status_) return;
    const ConnectionStatus from = status_;
    status_ = status;
    // Iterates over a copy, because a listener may register or unregister from inside its
    // callback, which would change the set during the loop.
    const auto listeners = listeners_;
    const auto self = weak_from_this().lock();
    for (const auto& listener : listeners) listener->onConnectionStatusChanged(self, from, status);
}

// Only a disconnected device starts connecting, so a run begun while connected does not disturb
// the status. The old disconnection reason is carried along, which lets onDisconnected() still see
// an earlier sync failure.
void KorvexMusicDevice::onConnecting() {
    Lock lock(mutex_);
    if (status_.state_ != ConnectionStatus::STATE_DISCONNECTED) return;
    setConnectionStatus({ConnectionStatus::STATE_CONNECTING, status_.disconnectionReason_});
}

void KorvexMusicDevice::onConnected() {
    setConnectionStatus({ConnectionStatus::STATE_CONNECTED, ConnectionStatus::REASON_NONE});
}

// The mutex is held from reading the old reason to setting the new one. Example: a sync failure
// gives DISCONNECTED with SYNC_FAILED, the next refresh gives CONNECTING with SYNC_FAILED, and if
// that refresh fails too, the reason stays SYNC_FAILED and does not become REFRESH_FAILED.
// onConnected() clears it.
void KorvexMusicDevice::onDisconnected(ConnectionStatus::DisconnectionReason reason) {
    Lock lock(mutex_);
    // A sync failure is kept until the device connects again.
    if (status_.disconnectionReason_ == ConnectionStatus::REASON_SYNC_FAILED)
        reason = ConnectionStatus::REASON_SYNC_FAILED;
    setConnectionStatus({ConnectionStatus::STATE_DISCONNECTED, reason});
}

// Maps a service's state to the connection status. Leaving idle for pending or running means
// connecting; the later step from pending to running changes nothing, as it does not start from
// idle. Since the service's mutex is held and the device mutex is taken below it, code that holds
// the device mutex must not call a service, or two threads could deadlock.
void KorvexMusicDevice::onServiceStateChanged(const std::shared_ptr<Service>& service, Service::State from,
                                              Service::State to) {
    const bool isRefresh = service && service == refreshService_;
    const bool isSync = service && service == syncService_;
    if (!isRefresh && !isSync) return;
    if (to == Service::STATE_IDLE) {
        // Called inside the service's state change: its mutex is held here.
        std::shared_ptr<const ServiceResult> result;
        bool operationsStage = false;
        if (isRefresh) {
            result = refreshService_->getStatus().lastResult;
        } else {
            const auto last = syncService_->getStatus().lastResult;
            result = last;
            // A sync that breaks off before its operations stage is reported as a failed refresh;
            // only a failure in that stage counts as a failed sync.
            operationsStage = last && last->stage_ == SyncService::OPERATIONS_STAGE;
        }
        if (!result) return;
        // Only a communication error means that the watch was not reached. A run that ended with
        // another error still counts as connected.
        if (result->getError() != ServiceResult::COMMUNICATION_ERROR) return onConnected();
        onDisconnected(operationsStage ? ConnectionStatus::REASON_SYNC_FAILED
                                       : ConnectionStatus::REASON_REFRESH_FAILED);
    } else if (from == Service::STATE_IDLE && (to == Service::STATE_PENDING || to == Service::STATE_RUNNING)) {
        onConnecting();
    }
}

// Returns true when a connection attempt is under way, whether begun here or earlier, and false
// when there is nothing to repair or the device is terminated. The status is set to connecting
// before the mutex is released, so a second caller sees it and does not start another reload.
bool KorvexMusicDevice::repairConnection() {
    {
        Lock lock(mutex_);
        switch (status_.state_) {
            case ConnectionStatus::STATE_CONNECTED:
            case ConnectionStatus::STATE_TERMINATED: return false;
            case ConnectionStatus::STATE_CONNECTING: return true;
            case ConnectionStatus::STATE_DISCONNECTED:
                setConnectionStatus({ConnectionStatus::STATE_CONNECTING, status_.disconnectionReason_});
                break;
        }
    }
    // Without the device mutex: the service's mutex comes first.
    (void)refreshService_->reloadPlaylists();
    return true;
}

// The first call wins; later ones return at once. Listeners still get the terminated status before
// the set is cleared. The device must be owned by a shared_ptr, or shared_from_this() throws. The
// job holds self, so the device outlives its own tear-down even if the caller drops it right away.
void KorvexMusicDevice::terminate() {
    std::shared_ptr<KorvexMusicDevice> self;
    {
        Lock lock(mutex_);
        if (status_.state_ == ConnectionStatus::STATE_TERMINATED) return;
        self = shared_from_this();
        setConnectionStatus({ConnectionStatus::STATE_TERMINATED, ConnectionStatus::REASON_NONE});
        listeners_.clear();
    }
    // Outside the device mutex: the tear-down takes the services' mutexes.
    runDetached([self] {
        self->resetInternalData(true);
        std::lock_guard<std::mutex> lock(self->tearDown_->mutex);
        self->tearDown_->done = true;
        self->tearDown_->condition.notify_all();
    });
}

// True once the tear-down started by terminate() has finished, also when it finished before this
// call; false when LIMIT runs out first. Without a terminate() it waits for the whole limit.
bool KorvexMusicDevice::waitUntilTornDown(std::chrono::milliseconds limit) const {
    std::unique_lock<std::mutex> lock(tearDown_->mutex);
    return tearDown_->condition.wait_for(lock, limit, [this] { return tearDown_->done; });
}

void KorvexMusicDevice::resetInternalData(bool here) {
    // The connection manager is closed first, so a run still in progress cannot obtain a new
    // connection while the services are being invalidated.
    connectionManager_->resetConnection(true, here);
    if (refreshService_) refreshService_->invalidate();
    if (syncService_) syncService_->invalidate();
    // The worker ends after the job it runs (a run stops at its next check).
    if (runLoop_) runLoop_->terminate();
}

void KorvexMusicDevice::closeSession() {
    if (isRunBusy()) return;
    {
        Lock lock(mutex_);
        if (status_.state_ == ConnectionStatus::STATE_TERMINATED || !params_.trackerManager) return;
    }
    // On the worker, between runs: the caller never waits for the watch.
    const std::weak_ptr<KorvexMusicDevice> weak = weak_from_this();
    (void)runLoop_->postAsync([weak](const ServiceParams&) {
        if (const auto self = weak.lock()) self->closeDefaultSession();
    });
}

bool KorvexMusicDevice::isRunBusy() const {
    const auto busy = [](Service::State state) {
        return state == Service::STATE_PENDING || state == Service::STATE_RUNNING;
    };
    // Asks both services, so call it without the device mutex.
    return busy(refreshService_->getState()) || busy(syncService_->getState());
}

void KorvexMusicDevice::closeDefaultSession() {
    // A run queued since the close was asked for uses the session: it stays.
    if (isRunBusy()) return;
    std::shared_ptr<WebDav::Connection> connection;
    {
        Lock lock(mutex_);
        if (status_.state_ == ConnectionStatus::STATE_TERMINATED) return;
        // The tracker is read when the job runs, not when the close was asked for. closeSession()
        // has already made sure that trackerManager is not null.
        const auto tracker = params_.trackerManager->getCurrentTracker();
        if (tracker) connection = connectionManager_->getConnection(tracker);
    }
    // Without the device mutex: the main thread reads the status meanwhile.
    if (!connection) return;
    if (const auto session = connection->currentSession()) session->resetSession();
    connection->resetSession();
}

// ---------------------------------------------------------------------------
// The connection manager

std::shared_ptr<KorvexMusicDevice::InternalConnectionManager> KorvexMusicDevice::InternalConnectionManager::createPtr(
    const MusicSessionParams& params) {
    return std::shared_ptr<InternalConnectionManager>(new InternalConnectionManager(params));
}

KorvexMusicDevice::InternalConnectionManager::InternalConnectionManager(const MusicSessionParams& params)
    : nativeAPI_(params.nativeAPI), trackerManager_(params.trackerManager), params_(params.connectionParams) {}

// Fills only the blanks: a key or connection string given with the session wins over the
// tracker's. With a given psk and an empty connectionString, the psk stays and only the string is
// made from the tracker's info. It works on a copy, so params_ keeps its blanks and the next
// tracker can fill them anew.
WebDav::ConnectionParams KorvexMusicDevice::InternalConnectionManager::makeConnectionParams(
    const std::shared_ptr<Tracker>& tracker) const {
    WebDav::ConnectionParams params = params_;
    if (!tracker) return params;
    const Site::TrackerInfo info = tracker->getInfo();
    if (params.psk.empty()) params.psk = info.data.psk;
    if (params.connectionString.empty())
        params.connectionString = Utils::Connection::makeConnectionString(info, params.useTLS);
    return params;
}

// Returns the current connection while its parameters still match, otherwise a new one. They are
// computed on each call, so a new key or address of the tracker takes effect at the next call. If
// the session fixes both psk and connectionString, a change of tracker keeps the connection. Null
// means no tracker, no connection string or a closed manager.
std::shared_ptr<WebDav::Connection> KorvexMusicDevice::InternalConnectionManager::getConnection(
    const std::shared_ptr<Tracker>& tracker) {
    if (!tracker) return nullptr;
    std::shared_ptr<WebDav::Connection> replaced;
    std::shared_ptr<WebDav::Connection> current;
    {
        Lock lock(mutex_);
        if (terminated_ || closed_) return nullptr;
        const WebDav::ConnectionParams params = makeConnectionParams(tracker);
        if (params.connectionString.empty()) {
            // Without an address the old connection is dropped too. The call locks mutex_ a second
            // time, which works because it is recursive.
            resetConnection();
            return nullptr;
        }
        if (!connection_ || !(connection_->getParams() == params)) {
            replaced = std::move(connection_);
            connection_ = WebDav::Connection::createPtr(params, nativeAPI_);
        }
        current = connection_;
    }
    // A replaced connection is let go, not terminated: a run may still hold
    // it and finishes with it. Its last release ends it, which waits for a
    // request of its own still on the wire (a heartbeat), so that happens on
    // a short thread, never under the mutex getConnectionParams() takes.
    if (replaced) releaseDetached(std::move(replaced));
    return current;
}

void KorvexMusicDevice::InternalConnectionManager::releaseDetached(std::shared_ptr<WebDav::Connection> connection) {
    // The holder is emptied by the short thread itself, so the release
    // happens there whichever copy of the job goes last.
    auto holder = std::make_shared<std::shared_ptr<WebDav::Connection>>(std::move(connection));
    runDetached([holder] { holder->reset(); });
}

void KorvexMusicDevice::InternalConnectionManager::resetConnection(bool terminate, bool here) {
    std::shared_ptr<WebDav::Connection> dropped;
    {
        Lock lock(mutex_);
        // closed_ is set even when there is no connection, so getConnection() cannot create one
        // afterwards. terminated_ is set only when a connection was dropped, and it alone makes
        // getConnectionParams() return empty parameters.
        if (terminate) closed_ = true;
        if (!connection_) return;
        dropped = std::move(connection_);
        connection_.reset();
        if (terminate) terminated_ = true;
    }
    // With HERE the call returns only after the connection has been terminated, so terminate() can
    // report the tear-down as done. Either way this happens after mutex_ was released by this
    // call.
    if (here) return terminateConnection(dropped);
    runDetached([dropped] { terminateConnection(dropped); });
}

// Prefers the live connection's parameters, as these are the ones in use; before the first
// connection it gives those that the current tracker would lead to.
WebDav::ConnectionParams KorvexMusicDevice::InternalConnectionManager::getConnectionParams() {
    Lock lock(mutex_);
    if (connection_) return connection_->getParams();
    if (!terminated_) return makeConnectionParams(trackerManager_ ? trackerManager_->getCurrentTracker() : nullptr);
    return WebDav::ConnectionParams{};
}

void KorvexMusicDevice::InternalConnectionManager::terminateConnection(
    const std::shared_ptr<WebDav::Connection>& connection) {
    if (connection) connection->terminate();
}

// ---------------------------------------------------------------------------
// The run loop's handler

std::shared_ptr<KorvexMusicDevice::InternalServiceRunLoop::Handler>
KorvexMusicDevice::InternalServiceRunLoop::Handler::createPtr(std::shared_ptr<ConnectionManager> connectionManager,
                                                              std::shared_ptr<TrackerManager> trackerManager) {
    return std::shared_ptr<Handler>(new Handler(std::move(connectionManager), std::move(trackerManager)));
}

void KorvexMusicDevice::InternalServiceRunLoop::Handler::process(const ServiceJob& job) {
    if (!job) return;
    // The cache is made for the first job after an idle time and shared by the jobs that follow
    // until onIdle() lets it go. Jobs run back to back thus reuse it, while one that comes after
    // idling starts with a fresh cache.
    if (!cache_) cache_ = PersonalMusicCache::createPtr();
    job(ServiceParams{cache_, connectionManager_, trackerManager_});
}

void KorvexMusicDevice::InternalServiceRunLoop::Handler::onIdle() { cache_.reset(); }

}  // namespace Music
