#pragma once
// The engine's link to one watch for one music session: the session's WebDAV
// connection manager, one worker thread (the service run loop) on which the
// refresh and sync services run their jobs one at a time, the two services,
// the data provider they publish into, and a connection status derived from
// the services' runs and reported to the device's listeners.
//
// Guarantees:
// - Thread. Every public operation may be called from the main thread and
//   returns without waiting for the watch; closeSession() hands the close
//   request of the default session to the device's worker.
//   terminate() hands the tear-down to a short thread of its own, which the
//   caller may wait for (waitUntilTornDown); dropped connections are
//   terminated, and replaced ones let go, on short threads too, so no caller
//   waits for a connection's last request. All of these are KX::RunLoop
//   workers: a program that ends waits for them (KX::RunLoopWorkers).
// - Lock order: a service's mutex before the device's mutex, and the device's
//   before its connection manager's. The device never calls into a service
//   while it holds its own mutex.
// - Listeners are called with the device mutex held, on the thread where the
//   change happened: the run loop's worker for what a run reports, the caller
//   of reloadPlaylists/syncPlaylists for a run becoming pending, the caller of
//   cancel for a pending run cancelled, the caller of repairConnection or
//   terminate for the changes those make. A change to the status the device
//   already has is never reported. Listeners are held until they unregister
//   or the device is terminated.
// - After terminate() the status stays STATE_TERMINATED, listeners are
//   refused, closeSession() does nothing, repairConnection() answers false,
//   and no new connection to the watch is opened. The device stays alive
//   until its tear-down has finished.
// - Nothing here throws except std::bad_alloc.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>

#include "common/ClientCommon/Music/Engine/PersonalMusicCache.h"
#include "common/ClientCommon/Music/Engine/RefreshService.h"
#include "common/ClientCommon/Music/Engine/Service.h"
#include "common/ClientCommon/Music/Engine/SyncService.h"
#include "common/ClientCommon/WebDAV/NativeAPI.h"
#include "common/ClientCommon/WebDAV/Types.h"

namespace WebDav {
class Connection;
}

namespace Music {

class MutableDeviceDataProvider;
class DeviceDataProvider;
class Tracker;
class TrackerManager;

// What one music session talks through. An empty URL or key in the
// connection parameters is taken from the current tracker.
struct MusicSessionParams {
    std::shared_ptr<WebDav::NativeAPI> nativeAPI;
    std::shared_ptr<TrackerManager> trackerManager;
    WebDav::ConnectionParams connectionParams;
};

struct ConnectionStatus {
    enum State : int32_t { STATE_DISCONNECTED = 0, STATE_CONNECTING = 1, STATE_CONNECTED = 2, STATE_TERMINATED = 3 };
    // Meaningful with STATE_DISCONNECTED only, but carried along in every state.
    enum DisconnectionReason : int32_t { REASON_NONE = 0, REASON_REFRESH_FAILED = 1, REASON_SYNC_FAILED = 2 };

    bool operator==(const ConnectionStatus&) const = default;

    State state_ = STATE_DISCONNECTED;
    DisconnectionReason disconnectionReason_ = REASON_NONE;
};

class KorvexMusicDevice : public std::enable_shared_from_this<KorvexMusicDevice> {
public:
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void onConnectionStatusChanged(const std::shared_ptr<KorvexMusicDevice>& device, ConnectionStatus from,
                                               ConnectionStatus to) = 0;
    };

    class InternalConnectionManager;
    class InternalServiceRunLoop;
    class InternalRefreshService;
    class InternalSyncService;
    class InternalRefreshServiceListener;
    class InternalSyncServiceListener;

    // A new device whose worker thread runs from here on.
    static std::shared_ptr<KorvexMusicDevice> createPtr(const MusicSessionParams& params);
    ~KorvexMusicDevice();
    KorvexMusicDevice(const KorvexMusicDevice&) = delete;
    KorvexMusicDevice& operator=(const KorvexMusicDevice&) = delete;

    std::shared_ptr<RefreshService> getRefreshService() const { return refreshService_; }
    std::shared_ptr<SyncService> getSyncService() const { return syncService_; }
    std::shared_ptr<DeviceDataProvider> getDataProvider() const;
    const MusicSessionParams& getMusicSessionParams() const { return params_; }
    // True while the worker waits for a job: the next run starts with a fresh
    // picture of the watch (the cache goes when the queue runs dry).
    bool isWorkerIdle() const;
    // The current connection's parameters; without one (and not torn down)
    // those made for the current tracker; else empty ones.
    WebDav::ConnectionParams getConnectionParams() const;
    ConnectionStatus getConnectionStatus() const;

    // STATE_DISCONNECTED: STATE_CONNECTING and a refresh run queued, true;
    // STATE_CONNECTING: true, nothing more; connected or terminated: false.
    bool repairConnection();
    // STATE_TERMINATED (final) and the tear-down started; returns at once.
    // The tear-down terminates the connection (a request on the wire stops
    // at its next poll), invalidates both services and ends the worker after
    // the job it runs.
    void terminate();
    // True once the tear-down terminate() started has finished, false at
    // LIMIT (or when terminate() was never called).
    bool waitUntilTornDown(std::chrono::milliseconds limit) const;
    // Sends the close request of the current tracker's default session and
    // drops that session, on the device's worker between runs; returns at
    // once. Does nothing after terminate() and while a run is pending or
    // running, asked or found so on the worker (the run's session is in use
    // then).
    void closeSession();

    // Null or terminated: false. A listener added twice is held once.
    bool registerListener(const std::shared_ptr<Listener>& listener);
    void unregisterListener(const std::shared_ptr<Listener>& listener);

private:
    explicit KorvexMusicDevice(const MusicSessionParams& params);

    // A run of either service is pending or running.
    bool isRunBusy() const;
    // closeSession()'s job on the worker.
    void closeDefaultSession();
    void setConnectionStatus(ConnectionStatus status);
    void onConnecting();
    void onConnected();
    void onDisconnected(ConnectionStatus::DisconnectionReason reason);
    // HERE: the connection is terminated on this thread, not a short one.
    void resetInternalData(bool here);
    // What a service's change of state means for the status.
    void onServiceStateChanged(const std::shared_ptr<Service>& service, Service::State from, Service::State to);

    const MusicSessionParams params_;
    std::shared_ptr<MutableDeviceDataProvider> dataProvider_;
    std::shared_ptr<InternalConnectionManager> connectionManager_;
    std::shared_ptr<InternalServiceRunLoop> runLoop_;
    std::shared_ptr<RefreshService> refreshService_;
    std::shared_ptr<SyncService> syncService_;
    mutable std::recursive_mutex mutex_;
    ConnectionStatus status_;
    std::set<std::shared_ptr<Listener>> listeners_;
    struct TearDown {
        std::mutex mutex;
        std::condition_variable condition;
        bool done = false;
    };
    // Shared with the tear-down's thread.
    const std::shared_ptr<TearDown> tearDown_ = std::make_shared<TearDown>();
};

class KorvexMusicDevice::InternalConnectionManager : public ConnectionManager {
public:
    static std::shared_ptr<InternalConnectionManager> createPtr(const MusicSessionParams& params);

    // The connection to TRACKER's watch: the current one while the parameters
    // stay the same, else a new one (the one it replaces is let go on a short
    // thread, since its release may wait for a request of its own). Null
    // without a tracker, without a URL, or once terminated.
    std::shared_ptr<WebDav::Connection> getConnection(const std::shared_ptr<Tracker>& tracker) override;
    void resetConnection() override { resetConnection(false, false); }
    // Drops the current connection and terminates it on a short thread (on
    // this one with HERE); with TERMINATE no connection is made afterwards.
    void resetConnection(bool terminate, bool here = false);
    WebDav::ConnectionParams getConnectionParams();
    // The session's parameters, an empty URL or key filled in from TRACKER.
    WebDav::ConnectionParams makeConnectionParams(const std::shared_ptr<Tracker>& tracker) const;
    static void terminateConnection(const std::shared_ptr<WebDav::Connection>& connection);

private:
    explicit InternalConnectionManager(const MusicSessionParams& params);
    // Lets CONNECTION go on a short detached thread.
    static void releaseDetached(std::shared_ptr<WebDav::Connection> connection);

    const std::shared_ptr<WebDav::NativeAPI> nativeAPI_;
    const std::shared_ptr<TrackerManager> trackerManager_;
    const WebDav::ConnectionParams params_;
    std::shared_ptr<WebDav::Connection> connection_;
    // A connection was torn down for good (what getConnectionParams tells).
    bool terminated_ = false;
    // Torn down: no new connection is opened, also when none was open.
    bool closed_ = false;
    std::recursive_mutex mutex_;
};

class KorvexMusicDevice::InternalServiceRunLoop : public ServiceRunLoop {
public:
    class Handler;
};

// Runs the device's jobs with one cache of the watch's folder, which serves
// jobs that follow one another without a pause and is dropped whenever the
// queue runs dry (the next job then re-reads the watch). The cache is touched
// only on the worker.
class KorvexMusicDevice::InternalServiceRunLoop::Handler : public KX::RunLoopHandler<ServiceJob> {
public:
    static std::shared_ptr<Handler> createPtr(std::shared_ptr<ConnectionManager> connectionManager,
                                              std::shared_ptr<TrackerManager> trackerManager);
    void process(const ServiceJob& job) override;
    void onIdle() override;

private:
    Handler(std::shared_ptr<ConnectionManager> connectionManager, std::shared_ptr<TrackerManager> trackerManager)
        : connectionManager_(std::move(connectionManager)), trackerManager_(std::move(trackerManager)) {}

    const std::shared_ptr<ConnectionManager> connectionManager_;
    const std::shared_ptr<TrackerManager> trackerManager_;
    std::shared_ptr<PersonalMusicCache> cache_;
};

}  // namespace Music
