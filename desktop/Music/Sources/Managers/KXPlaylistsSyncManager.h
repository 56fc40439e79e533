#pragma once
// The music screens' handle on the bound watch's sync service: hands it the
// playlists to remove from the watch and to upload to it, follows its state,
// operations and progress on the main thread, and tells its listeners when a
// sync starts and finishes and when an operation starts and finishes.
//
// Guarantees:
// - Main thread only: every call and every listener call. The service's
//   reports come through the sync service bridge (KXMusicEngineBridges.h),
//   on the main loop; reports of any other service than the bound one are
//   passed over.
// - Parameters reach the service only when bound and different from those
//   it last accepted (the same playlist objects in the same order count as
//   equal). The service is forced (a run after a failed one starts again)
//   exactly when no sync is under way.
// - isSyncing() from the moment the service accepts parameters or reports a
//   run pending or running, until it reports the run's end (then
//   playlistsSyncManagerDidFinishSyncWithResult, with the run's result or
//   null) or the device is unbound (then no finish notice). Parameters and
//   operations are empty whenever not syncing; remainingTime() is -1 and
//   uploadOperationsProgress() {0, 0} then.
// - Listeners (never retained) hear every notice inside the call that made
//   it. Operations are told in the engine's own order, each one the engine
//   ran (also one that started and finished between two reads of the
//   service's status, such as an upload whose storage could not be booked):
//   playlistsSyncManagerDidStartOperation, then
//   playlistsSyncManagerDidFinishOperation, and every operation told as
//   started is told as finished before the sync's finish notice (or, when
//   the device is unbound during the sync, inside the unbinding).
// - An operation's status (SyncServiceOperation::getStatus) keeps its error,
//   also one that stopped it before it ran (a refused storage booking, whose
//   operation stays prepared); finishedOperations() keeps every operation of
//   the running or last sync told as finished, until the next sync starts.
// - Status reads take the service's lock briefly; nothing here waits for the
//   watch.

#include <memory>
#include <string>
#include <vector>

#include "common/ClientCommon/Music/Engine/SyncService.h"
#include "common/ClientCommon/Music/Engine/SyncServiceOperation.h"
#include "common/ClientCommon/Util/Task.h"
#include "desktop/Music/Sources/Services/KXMusicEngineBridges.h"
#include "desktop/Music/Sources/Services/KXMusicService.h"
#include "platform/base/MainThreadChecker.h"
#include "platform/base/Notifier.h"

class KXPlaylistsSyncManager;

class KXPlaylistsSyncManagerListener {
public:
    using OperationPtr = std::shared_ptr<Music::SyncServiceOperation>;
    using ResultPtr = std::shared_ptr<const Music::SyncServiceResult>;

    virtual ~KXPlaylistsSyncManagerListener() = default;
    virtual void playlistsSyncManagerDidStartSync(KXPlaylistsSyncManager&) {}
    // RESULT may be null (a run that ended without one).
    virtual void playlistsSyncManagerDidFinishSyncWithResult(KXPlaylistsSyncManager&, const ResultPtr&) {}
    virtual void playlistsSyncManagerDidStartOperation(KXPlaylistsSyncManager&, const OperationPtr&) {}
    virtual void playlistsSyncManagerDidFinishOperation(KXPlaylistsSyncManager&, const OperationPtr&) {}
};

class KXPlaylistsSyncManager : public KXMusicDeviceService, private KXMusicSyncServiceListenerDelegate {
public:
    using OperationPtr = KXPlaylistsSyncManagerListener::OperationPtr;
    using ResultPtr = KXPlaylistsSyncManagerListener::ResultPtr;

    KXPlaylistsSyncManager() = default;
    ~KXPlaylistsSyncManager() override;
    KXPlaylistsSyncManager(const KXPlaylistsSyncManager&) = delete;
    KXPlaylistsSyncManager& operator=(const KXPlaylistsSyncManager&) = delete;

    // Hands PARAMS to the bound service (see the guarantees above).
    void updateParams(const Music::SyncService::Params& params) {
        VELMORA_ASSERT_MAIN_THREAD("KXPlaylistsSyncManager");
        updateServiceWithParams(params);
    }
    // The user stops the upload of the playlist PLAYLISTID in the running
    // sync: its upload first leaves the plan the service holds, so the run
    // does not start it again, then its operation is cancelled when it is the
    // one that runs. False when the sync had no upload of it.
    bool cancelUploadOfPlaylist(const std::string& playlistId);

    bool isSyncing() const { return isSyncing_; }
    const ResultPtr& lastResult() const { return lastResult_; }
    // Seconds the running sync has run, as the service last told.
    double elapsedTime() const { return elapsedTime_; }
    const Music::SyncService::Params& currentParams() const { return currentParams_; }
    OperationPtr currentOperation() const { return operations_.current; }
    // The last operation this sync finished (in the service's current pass).
    OperationPtr previousOperation() const;
    OperationPtr nextOperation() const;
    const std::vector<OperationPtr>& finishedOperations() const { return finishedOperations_; }
    // -1 when not syncing; else the service's estimate while it is pending or
    // running (-1 while it has none), 0 otherwise.
    double remainingTime() const;
    // {total, completed} of uploads: completed counts the finished uploads
    // that were not cancelled, total adds the current operation of either
    // kind and the pending uploads.
    KX::Progress uploadOperationsProgress() const;

    // "ID(upload)" or "ID(delete)"; "(null)" for none.
    static std::string debugInfoForOperation(const OperationPtr& operation);

    // Null ignored.
    void registerListener(KXPlaylistsSyncManagerListener* listener) {
        VELMORA_ASSERT_MAIN_THREAD("KXPlaylistsSyncManager");
        listeners_.addListener(listener);
    }
    void unregisterListener(KXPlaylistsSyncManagerListener* listener) {
        VELMORA_ASSERT_MAIN_THREAD("KXPlaylistsSyncManager");
        listeners_.removeListener(listener);
    }

protected:
    void onBoundToDevice(const Device& device) override;
    void onUnboundFromDevice(const Device& device) override;

private:
    using ServicePtr = std::shared_ptr<Music::SyncService>;

    void musicSyncServiceDidChangeState(const ServicePtr& service, Music::Service::State from,
                                        Music::Service::State to) override;
    void musicSyncServiceDidStartOperation(const ServicePtr& service, const OperationPtr& operation) override;
    void musicSyncServiceDidFinishOperation(const ServicePtr& service, const OperationPtr& operation) override;
    void musicSyncServiceDidChangePendingOperations(const ServicePtr& service) override;

    void updateServiceWithParams(const Music::SyncService::Params& params);
    void logParams(const Music::SyncService::Params& params) const;
    void setIsSyncing(bool syncing);
    // Whether a report comes from the bound service; warns when not.
    bool isBoundService(const ServicePtr& service) const;
    void refreshOperationsFromServiceStatus();
    void refreshOperationsFromStatus(const Music::SyncService::Status& status);
    // Makes OPERATION (null: none) the operation told as running: the one
    // told before is told finished first.
    void reportCurrentOperation(const OperationPtr& operation);

    ServicePtr syncService_;
    Music::SyncService::Operations operations_;
    Music::SyncService::Params currentParams_;
    bool isSyncing_ = false;
    double elapsedTime_ = 0;
    platform::Notifier<KXPlaylistsSyncManagerListener> listeners_;
    KXMusicSyncServiceListener serviceListener_;
    ResultPtr lastResult_;
    OperationPtr reportedOperation_;
    std::vector<OperationPtr> finishedOperations_;
};
