#pragma once
// The sync service: carries out the transfer the music screens plan. Given
// the watch playlists to remove and the local playlists to upload, one run
// connects to the watch, checks its music folder, runs one operation per
// playlist (removals first), re-reads the watch after every pass that
// finished operations, and loops until a pass finds nothing to do. It keeps
// the run's progress, remaining and elapsed time, and ends every run with a
// SyncServiceResult telling how and in which stage it ended.
//
// Guarantees:
// - Thread. syncPlaylists(), cancel() and getStatus() may be called from any
//   thread (the main thread) and never wait for the watch: syncPlaylists()
//   only queues a job or swaps the plan, cancel() only sets a flag that every
//   request and task of the run polls (or ends a pending run at once). The
//   run itself and the queue steps run on the device's run-loop thread.
// - Lock. The base's recursive mutex guards every field; the run takes it
//   only for short decisions and list changes, never across a request, a
//   check or an operation. Listeners are called with it held: state changes
//   on the thread that made them (see Service.h), operation started/finished
//   and queue changes on the run-loop thread.
// - Order. A listener that hears the end of a run finds the operation lists
//   empty, the result in place and the run's transfer session closed (its
//   close request sent, on the run-loop thread): nothing of the run is still
//   on the wire once its end is reported. Plans handed in during a run reach the
//   queue at the next operation or progress report; the newest plan wins and
//   is never half applied. A run ends only after a pass that changed
//   nothing on the watch (operations of playlists already in sync change
//   nothing and cause no re-read), or on an error that stops it.
// - What ends a run: a lost watch (COMMUNICATION_ERROR), a full watch or a
//   refused booking (OUT_OF_SPACE_ERROR), a cancel of the whole run
//   (CANCELLED). Other failures of one operation stay in that operation's
//   status and the run goes on. An upload that fails because the link broke
//   while its body was sent is reported as a full watch only when the watch
//   still answers; a watch that cannot be reached is a communication error.
// - An upload the user cancels on its own leaves no partial playlist of one
//   that was new to the watch (its removal is queued first), and never removes
//   a playlist the watch already held.
// - Operations that never ran because their storage could not be booked keep
//   the error that stopped them.
// - While a playlist file on the watch could not be read, an operation for a
//   playlist the watch does not show may concern that one: it does not run
//   and keeps the read's error (nothing is uploaded as new beside it, nothing
//   reported removed), and every booking keeps the unread playlist's bytes.
// - Nothing here throws except std::bad_alloc.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "common/ClientCommon/Music/Engine/DeviceDataProvider.h"
#include "common/ClientCommon/Music/Engine/PersonalMusicCache.h"
#include "common/ClientCommon/Music/Engine/Service.h"
#include "common/ClientCommon/Music/Engine/SyncOperationQueue.h"
#include "common/ClientCommon/Music/Engine/Tracker.h"
#include "common/ClientCommon/Music/Engine/TrackerStorageManager.h"
#include "common/ClientCommon/Util/ElapsedTimeCalculator.h"
#include "common/ClientCommon/Util/RemainingTimeEstimator.h"

namespace Music {

// How a sync run ended, in which stage, and the storage known then.
class SyncServiceResult : public ServiceResult {
public:
    enum Stage : int32_t {
        PREPARE_STAGE = 0,      // connection, transfer session, first check; a run cancelled while pending
        OPERATIONS_STAGE = 1,   // the operations; also the stage of a successful run
        FINAL_CHECK_STAGE = 2,  // re-reading the watch after a pass
    };

    static std::shared_ptr<const SyncServiceResult> createFromWebDavError(Stage stage, const DeviceDataPtr& data,
                                                                          const WebDav::Error& error);
    static std::shared_ptr<const SyncServiceResult> createForSuccess(Stage stage, const DeviceDataPtr& data);

    SyncServiceResult(const std::optional<WebDav::Error>& error, Stage stage, StorageInfoPtr storage)
        : ServiceResult(error), stage_(stage), storage_(std::move(storage)) {}

    Stage getStage() const { return stage_; }
    const StorageInfoPtr& getStorage() const { return storage_; }

    Stage stage_;
    // From the device data current when the result was made; null without.
    StorageInfoPtr storage_;
};

class SyncService : public BaseService<SyncServiceListener, SyncServiceResult> {
public:
    using Params = SyncServiceParams;
    using Stage = SyncServiceResult::Stage;
    using OperationList = SyncOperationQueue::Operations;
    static constexpr Stage PREPARE_STAGE = SyncServiceResult::PREPARE_STAGE;
    static constexpr Stage OPERATIONS_STAGE = SyncServiceResult::OPERATIONS_STAGE;
    static constexpr Stage FINAL_CHECK_STAGE = SyncServiceResult::FINAL_CHECK_STAGE;

    struct ProgressInfo {
        double remainingSeconds = -1;  // -1 while no estimate exists
        double elapsedSeconds = -1;    // -1 while no run is timed
        KX::Progress progress;
    };

    struct Operations {
        OperationList finished;
        SyncServiceOperationPtr current;
        OperationList pending;  // in execution order
    };

    struct Status {
        State state = STATE_IDLE;
        ResultPtr lastResult;
        ProgressInfo progressInfo;
        Operations operations;
    };

    // What every step of a run works with.
    struct ExecutionInfo {
        TrackerPtr tracker;
        std::shared_ptr<WebDav::Session> session;  // the run's own transfer session
        PersonalMusicCachePtr cache;
    };

    // STATE_IDLE (STATE_INVALID without a run loop). DATAPROVIDER must not be null.
    static std::shared_ptr<SyncService> createPtr(std::shared_ptr<ServiceRunLoop> runLoop,
                                                  std::shared_ptr<MutableDeviceDataProvider> dataProvider);

    // Starts a run with PARAMS, or hands them to the running one. False when
    // invalid, after a failed or cancelled run unless FORCE, and for an empty
    // plan while idle.
    bool syncPlaylists(const Params& params, bool force);
    // A pending run ends at once as cancelled; a running one stops at its
    // next check.
    void cancel();
    Status getStatus() const;

    // CONTINUE while running and not cancelled, else CANCEL.
    KX::CancellationResult cancellationCallback() const;
    // cancellationCallback() of this service; it holds the service weakly
    // and answers CANCEL once the service is gone.
    KX::CancellationCallback getDefaultCancellation() const;

    SyncService(std::shared_ptr<ServiceRunLoop> runLoop, std::shared_ptr<MutableDeviceDataProvider> dataProvider);

protected:
    void onStateChanged(State from, State to) override;
    void doExecute(const ServiceParams& params) override;

private:
    using Error = std::optional<WebDav::Error>;

    std::shared_ptr<SyncService> getPtr() { return std::static_pointer_cast<SyncService>(shared_from_this()); }
    // How a run ends, before its end is reported.
    struct Outcome {
        Stage stage;
        Error error;
    };

    void finish(Stage stage, const Error& error);
    // The run with its transfer session, released (closed) on return; none
    // when the run stopped without a result (no longer running).
    std::optional<Outcome> runWithSession(const ServiceParams& params);
    void rememberPlaylistsAtStart(const ExecutionInfo& info);
    // Passes until one changes nothing on the watch, or an error ends the run.
    std::optional<Outcome> runPasses(const ExecutionInfo& info);
    Error performIntegrityCheck(const ExecutionInfo& info, bool force);
    Error executePendingOperations(const ExecutionInfo& info);
    void publish(const RemotePlaylistsCollection& playlists, const TrackerPtr& tracker);

    // The queue steps.
    void updateOperations(const ExecutionInfo& info);
    Error executeNextOperation(const ExecutionInfo& info);
    KX::CancellationResult operationCallback(const ExecutionInfo& info, const SyncServiceOperationPtr& operation,
                                             const KX::Progress& progress);
    // The read error of an unread playlist when OPERATION's playlist is not in
    // the cache (ONWATCH false) and might be that one; recorded in OPERATION.
    Error refuseInPlaceOfUnread(const ExecutionInfo& info, const SyncServiceOperationPtr& operation, bool onWatch);
    Error reserveForUpload(const ExecutionInfo& info, const SyncServiceOperationPtr& operation);
    Error runOperation(const ExecutionInfo& info, const SyncServiceOperationPtr& operation, bool onWatchBefore);
    // The error of a watch that no longer answers; none when it does.
    Error probeWatch(const ExecutionInfo& info);
    void updateProgress(const KX::Progress& progress);
    bool isActive() const;

    const std::shared_ptr<MutableDeviceDataProvider> dataProvider_;
    double remainingSeconds_ = -1;
    double elapsedSeconds_ = -1;
    KX::Progress progress_;
    SyncOperationQueue queue_;
    std::shared_ptr<const Params> nextParams_;
    bool cancel_ = false;
    const KX::RemainingTimeEstimator::Ptr estimator_;
    const KX::ElapsedTimeCalculator::Ptr calculator_;
};

using SyncServicePtr = std::shared_ptr<SyncService>;

// The watch's playlists after writing the cache's pending changes (that
// write cannot be cancelled) and reading the folder again with CANCEL.
KX::Result<RemotePlaylistsCollection, WebDav::Error> refreshPlaylists(const SyncService::ExecutionInfo& info,
                                                                      const KX::CancellationCallback& cancel);

// Brings the personal-music booking of TRACKER's watch to DATASIZE bytes and
// ENTITYCOUNT playlists; no request when it already holds them. The storage
// now valid, or the web service's error.
StorageInfoResult updateStorageInfo(const TrackerPtr& tracker, uint64_t dataSize, uint64_t entityCount,
                                    const KX::CancellationCallback& cancel);

}  // namespace Music
