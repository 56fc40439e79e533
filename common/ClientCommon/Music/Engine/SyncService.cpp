/*
 * Copies the wanted playlists to the watch, and removes others, in one background run at a time. A
 * request is stored as a plan; the run opens a transfer session, turns the plan into queued
 * operations and executes them one by one. After a pass that changed the watch it reads the watch
 * again and goes round once more, until a pass changes nothing. Progress calls re-enter the
 * planning step, so a newer plan takes effect while an upload is still going. Plan, queue,
 * progress and cancel flag are shared with callers under the service mutex, while network work and
 * plan building happen without it.
 */
#include "common/ClientCommon/Music/Engine/SyncService.h"

#include "common/ClientCommon/Util/Assert.h"
#include "common/ClientCommon/WebDAV/API.h"
#include "common/ClientCommon/WebDAV/Connection.h"

namespace Music {

namespace {

StorageInfoPtr storageOf(const DeviceDataPtr& data) { return data ? data->getStorageInfo() : nullptr; }

// A waiting and a running service count as one state here, so going from PENDING to RUNNING is no
// change for onStateChanged().
bool isActiveState(Service::State state) { return state == Service::STATE_PENDING || state == Service::STATE_RUNNING; }

// Errors of the link itself: no later operation could reach the watch either, so they end the
// whole run, whereas other failures may stay with the one operation.
bool isInterruption(const WebDav::Error& error) {
    return error.code() == WebDav::Error::COMMUNICATION_ERROR || error.code() == WebDav::Error::CONNECTION_ERROR;
}

}  // namespace

// Results -----------------------------------------------------------------------

std::shared_ptr<const SyncServiceResult> SyncServiceResult::createFromWebDavError(Stage stage,
                                                                                  const DeviceDataPtr& data,
                                                                                  const WebDav::Error& error) {
    return std::make_shared<const SyncServiceResult>(error, stage, storageOf(data));
}

std::shared_ptr<const SyncServiceResult> SyncServiceResult::createForSuccess(Stage stage, const DeviceDataPtr& data) {
    return std::make_shared<const SyncServiceResult>(std::nullopt, stage, storageOf(data));
}

// Requests from the screens ---------------------------------------------------------

std::shared_ptr<SyncService> SyncService::createPtr(std::shared_ptr<ServiceRunLoop> runLoop,
                                                    std::shared_ptr<MutableDeviceDataProvider> dataProvider) {
    return std::make_shared<SyncService>(std::move(runLoop), std::move(dataProvider));
}

SyncService::SyncService(std::shared_ptr<ServiceRunLoop> runLoop,
                         std::shared_ptr<MutableDeviceDataProvider> dataProvider)
    : BaseService(std::move(runLoop)),
      dataProvider_(std::move(dataProvider)),
      estimator_(KX::RemainingTimeEstimator::createPtr()),
      calculator_(KX::ElapsedTimeCalculator::createPtr()) {
    // finish(), cancel() and publish() use the provider without a null test.
    KX_ASSERT(dataProvider_, "dataProvider");
}

// Stores the plan for the run and returns whether it was accepted. After a last result other than
// success only a forced call gets through. While a run is active the new plan replaces one still
// waiting, and even an empty plan is taken; an idle service refuses an empty plan.
bool SyncService::syncPlaylists(const Params& params, bool force) {
    Lock lock(mutex());
    const State state = getState();
    if (state == STATE_INVALID) return false;
    const ResultPtr last = getLastResult();
    if (last && last->getType() != ServiceResult::SUCCESS && !force) return false;
    if (isActiveState(state)) {
        nextParams_ = std::make_shared<const Params>(params);
        return true;
    }
    if (params.toDelete.empty() && params.toUpload.empty()) return false;
    // Set before start(), because the run takes its work from here and onStateChanged() keeps the
    // plan when a run begins. If the start fails the plan is dropped, so that a later run does not
    // pick it up.
    nextParams_ = std::make_shared<const Params>(params);
    if (start()) return true;
    nextParams_.reset();
    return false;
}

void SyncService::cancel() {
    // Read before the service mutex is taken: the provider's listeners run
    // with its own mutex held and may ask this service for its status.
    const DeviceDataPtr data = dataProvider_->getDeviceData();
    Lock lock(mutex());
    // A pending service has no run yet that could notice the flag, so it is finished here. A
    // running one only gets the flag, and ends once its work asks cancellationCallback().
    switch (getState()) {
        case STATE_PENDING:
            finishWithResult(
                SyncServiceResult::createFromWebDavError(PREPARE_STAGE, data, WebDav::Error(WebDav::Error::CANCELLED)));
            break;
        case STATE_RUNNING: cancel_ = true; break;
        default: break;
    }
}

SyncService::Status SyncService::getStatus() const {
    // One lock spans the whole snapshot, so state, progress and operation lists belong to the same
    // moment.
    Lock lock(mutex());
    return Status{getState(), getLastResult(), ProgressInfo{remainingSeconds_, elapsedSeconds_, progress_},
                  Operations{queue_.getFinished(), queue_.getCurrent(), queue_.getPending()}};
}

KX::CancellationResult SyncService::cancellationCallback() const {
    Lock lock(mutex());
    return getState() == STATE_RUNNING && !cancel_ ? KX::CONTINUE : KX::CANCEL;
}

KX::CancellationCallback SyncService::getDefaultCancellation() const {
    // The callback holds the service weakly, so a request that keeps it does not keep the service
    // alive; once the service is gone the answer is to cancel.
    const std::weak_ptr<const SyncService> weak = std::static_pointer_cast<const SyncService>(shared_from_this());
    return [weak]() {
        const auto self = weak.lock();
        return self ? self->cancellationCallback() : KX::CANCEL;
    };
}

bool SyncService::isActive() const { return isActiveState(getState()); }

// Resets the run's data when the service goes from idle to active or back. A step from PENDING to
// RUNNING returns at once, so a plan or progress already there survives it.
void SyncService::onStateChanged(State from, State to) {
    if (isActiveState(from) == isActiveState(to)) return;
    cancel_ = false;
    remainingSeconds_ = elapsedSeconds_ = -1;
    progress_ = KX::Progress{};
    estimator_->stop();
    calculator_->stop();
    queue_.reset();
    // A run that begins keeps the plan that started it; one that ended drops
    // whatever was still to come.
    if (!isActiveState(to)) nextParams_.reset();
}

// The run ----------------------------------------------------------------------------

void SyncService::finish(Stage stage, const Error& error) {
    const DeviceDataPtr data = dataProvider_->getDeviceData();
    finishWithResult(error ? SyncServiceResult::createFromWebDavError(stage, data, *error)
                           : SyncServiceResult::createForSuccess(stage, data));
}

// An empty outcome means the state left RUNNING during the run, so the end has been settled
// elsewhere and nothing is reported here.
void SyncService::doExecute(const ServiceParams& params) {
    {
        Lock lock(mutex());
        if (!calculator_->isStarted()) calculator_->restart();
    }
    // The run's transfer session is gone (its close request sent) before
    // the end is reported: whoever hears of the end may end the program.
    if (const auto outcome = runWithSession(params)) finish(outcome->stage, outcome->error);
}

std::optional<SyncService::Outcome> SyncService::runWithSession(const ServiceParams& params) {
    const auto connection = makeConnectionInfo(params, getDefaultCancellation());
    // A cancel keeps its meaning; every other failure to connect is reported as a connection
    // error.
    if (connection.isError())
        return Outcome{PREPARE_STAGE,
                       WebDav::Error(connection.isError(Site::Error::CANCELLED) ? WebDav::Error::CANCELLED
                                                                                : WebDav::Error::CONNECTION_ERROR)};
    // The session lives in info, which ends with this call. A copy of info kept longer would put
    // off closing the session until after the end is reported.
    ExecutionInfo info{connection.value()->tracker, nullptr, params.cache};
    if (connection.value()->connection) info.session = connection.value()->connection->createTransferSession();
    if (!info.session) return Outcome{PREPARE_STAGE, WebDav::Error(WebDav::Error::CONNECTION_ERROR)};
    if (const Error e = performIntegrityCheck(info, false)) return Outcome{PREPARE_STAGE, e};
    rememberPlaylistsAtStart(info);
    return runPasses(info);
}

// Must run before the first operation, since operations change the pending playlists. Both sets
// count: a playlist whose removal is not yet written is still in the saved set, and one added but
// not yet written is only in the pending set.
void SyncService::rememberPlaylistsAtStart(const ExecutionInfo& info) {
    std::set<std::string> onWatch;
    for (const auto& [id, playlist] : info.cache->getSavedPlaylists()) onWatch.insert(id);
    for (const auto& [id, playlist] : info.cache->getPendingPlaylists()) onWatch.insert(id);
    Lock lock(mutex());
    queue_.setPlaylistsAtStart(std::move(onWatch));
}

// Repeats execute and re-read. With two uploads to do, the first pass runs both and the watch is
// read again; if the second pass then finds nothing to change, the run ends in success.
std::optional<SyncService::Outcome> SyncService::runPasses(const ExecutionInfo& info) {
    for (;;) {
        if (getState() != STATE_RUNNING) return std::nullopt;
        const Error e = executePendingOperations(info);
        {
            Lock lock(mutex());
            if (e && (isInterruption(*e) || e->code() == WebDav::Error::CANCELLED)) return Outcome{OPERATIONS_STAGE, e};
            const bool outOfSpace = e && e->code() == WebDav::Error::OUT_OF_SPACE;
            // Operations of playlists already in sync change nothing on the
            // watch: they need no re-read and no further pass.
            if (!queue_.passChangedWatch() && !outOfSpace) return Outcome{OPERATIONS_STAGE, std::nullopt};
        }
        // A full watch is also read again before the error is reported, so the published playlists
        // and storage show what really arrived. The pass's own error then wins over one from this
        // check.
        const Error check = performIntegrityCheck(info, true);
        if (e) return Outcome{OPERATIONS_STAGE, e};  // the watch is full, or the booking was refused
        if (check && isInterruption(*check)) return Outcome{FINAL_CHECK_STAGE, check};
        Lock lock(mutex());
        queue_.clearFinished();
    }
}

// Publishes the playlists on the watch. Without force, a loaded cache answers and no request is
// sent. With force the watch is read, and the reservation is then set to what it really holds; a
// refused reservation does not fail the check.
SyncService::Error SyncService::performIntegrityCheck(const ExecutionInfo& info, bool force) {
    if (!info.session || !info.cache) return WebDav::Error(WebDav::Error::CONNECTION_ERROR);
    RemotePlaylistsCollection playlists;
    if (!force && info.cache->isLoaded()) {
        playlists = info.cache->getSavedPlaylists();
    } else {
        auto refreshed = refreshPlaylists(info, getDefaultCancellation());
        if (refreshed.isError()) return refreshed.error();
        playlists = *refreshed.value();
    }
    if (force) {
        const StorageReservation reservation = keepingUnread(reservationForPlaylists(playlists), *info.cache);
        updateStorageInfo(info.tracker, reservation.dataSize, reservation.entityCount, getDefaultCancellation());
    }
    publish(playlists, info.tracker);
    return std::nullopt;
}

// Call it without the service mutex. The provider runs its listeners under its own mutex and they
// may ask this service for its status, so holding both the other way round could deadlock.
void SyncService::publish(const RemotePlaylistsCollection& playlists, const TrackerPtr& tracker) {
    dataProvider_->setDeviceData(DeviceData::create(playlists, tracker ? tracker->getStorageInfo() : nullptr));
}

SyncService::Error SyncService::executePendingOperations(const ExecutionInfo& info) {
    for (;;) {
        if (getState() != STATE_RUNNING) return std::nullopt;
        if (const Error r = executeNextOperation(info)) return r;
        Lock lock(mutex());
        if (getState() != STATE_RUNNING || queue_.getPending().empty()) return std::nullopt;
    }
}

// Writes the cache's pending changes before reading the watch again, and a failed save returns
// before the reload. Only the reload is given the cancel callback, not the save.
KX::Result<RemotePlaylistsCollection, WebDav::Error> refreshPlaylists(const SyncService::ExecutionInfo& info,
                                                                      const KX::CancellationCallback& cancel) {
    using Answer = KX::Result<RemotePlaylistsCollection, WebDav::Error>;
    if (!info.session || !info.cache) return Answer::failure(WebDav::Error(WebDav::Error::CONNECTION_ERROR));
    const auto sender = info.session->getSender();
    if (info.cache->isLoaded()) {
        const auto saved = info.cache->saveChanges(WebDav::API(sender));
        if (saved.isError()) return Answer::failure(*saved.error());
    }
    const auto reloaded = info.cache->reloadPlaylists(WebDav::API(sender, cancel));
    if (reloaded.isError()) return Answer::failure(*reloaded.error());
    return Answer::success(info.cache->getSavedPlaylists());
}

}  // namespace Music

namespace Music {

// The queue steps ---------------------------------------------------------------------

void SyncService::updateProgress(const KX::Progress& progress) {
    progress_ = progress;
    remainingSeconds_ = estimator_->estimateRemainingTimeInSeconds(progress_);
    elapsedSeconds_ = calculator_->elapsedTimeInSeconds();
}

// Applies the newest plan, prepares the pending operations and tells the listeners if anything
// changed. Called before each operation and from each progress call, both times without the mutex.
void SyncService::updateOperations(const ExecutionInfo& info) {
    std::shared_ptr<const Params> builtFrom;
    OperationList built;
    OperationList pending;
    bool changed = false;
    for (;;) {
        SyncServiceOperationPtr current;
        {
            Lock lock(mutex());
            if (!isActive()) return;
            // The list is applied only if its plan is still the newest. If plan B arrives while
            // A's list is being built, the pointers differ and the loop builds again from B.
            // builtFrom keeps A alive, so B cannot have the same address.
            if (nextParams_ && nextParams_ == builtFrom) {
                nextParams_.reset();
                changed = queue_.replacePending(std::move(built));
            }
            if (!nextParams_) {
                pending = queue_.getPending();
                break;
            }
            // A plan not yet applied: build its list without the mutex, then
            // look again, since a newer plan may have come meanwhile.
            builtFrom = nextParams_;
            current = queue_.getCurrent();
            pending = queue_.getPending();
        }
        built = SyncOperationQueue::buildOperations(*builtFrom, current, pending);
    }

    const auto sender = info.session ? info.session->getSender() : nullptr;
    bool prepared = false;
    // prepare() stands first in the expression so that it is called for every operation; the other
    // way round, the first true would skip the rest.
    for (const auto& operation : pending) prepared = operation->prepare(info.cache, sender) || prepared;
    OperationList kept;
    for (const auto& operation : pending)
        if (operation->getStatus().state == SyncServiceOperation::STATE_PREPARED) kept.push_back(operation);
    // Operations that did not become prepared leave the queue: of three pending with one
    // unprepared, two are kept, and that alone counts as a change.
    if (kept.size() != pending.size()) changed = true;
    if (!prepared && !changed) return;

    Lock lock(mutex());
    // The state is checked again because the mutex was free during the preparation: the service
    // may have ended and its queue been reset, and the old list must not be put back.
    if (!isActive()) return;
    if (changed) queue_.replacePending(std::move(kept));
    updateProgress(queue_.computeProgress());
    const auto self = getPtr();
    for (const auto& listener : getListeners()) listener->onPendingOperationsChanged(self);
}

// Runs one operation from start to finish. An error is returned only when it must stop the pass;
// otherwise the next operation gets its turn.
SyncService::Error SyncService::executeNextOperation(const ExecutionInfo& info) {
    updateOperations(info);
    SyncServiceOperationPtr operation;
    {
        Lock lock(mutex());
        if (getState() != STATE_RUNNING) return std::nullopt;
        operation = queue_.startNext();
        if (!operation) return std::nullopt;
        const auto self = getPtr();
        for (const auto& listener : getListeners()) listener->onOperationStarted(self, operation);
        // The estimate of remaining time starts with the first operation, so connecting does not
        // distort it; the elapsed time already counts from doExecute().
        if (!estimator_->isStarted()) estimator_->restart();
    }

    // Read before the operation runs, because the operation itself changes the pending playlists.
    const bool onWatchBefore = info.cache->getPendingPlaylist(operation->getPlaylistId()) != nullptr;
    Error answer = refuseInPlaceOfUnread(info, operation, onWatchBefore);
    const bool hasWork = !answer && operation->hasTask();
    // An upload books its space beforehand, so a refusal stops it before any data is sent; a
    // removal adjusts the booking afterwards, in runOperation().
    if (!answer && operation->isUpload()) answer = reserveForUpload(info, operation);
    if (!answer) answer = runOperation(info, operation, onWatchBefore);
    publish(info.cache->getPendingPlaylists(), info.tracker);

    Lock lock(mutex());
    // The queue may have been reset while the operation ran; then there is no current operation
    // left to finish.
    if (queue_.getCurrent() == operation) {
        queue_.finishCurrent(hasWork);
        const auto self = getPtr();
        for (const auto& listener : getListeners()) listener->onOperationFinished(self, operation);
    }
    if (!answer) return std::nullopt;
    if (isInterruption(*answer) || answer->code() == WebDav::Error::OUT_OF_SPACE) return answer;
    // CANCELLED with the flag unset means that this operation alone was cancelled, so the pass
    // goes on.
    if (answer->code() == WebDav::Error::CANCELLED && cancel_) return answer;
    return std::nullopt;
}

SyncService::Error SyncService::refuseInPlaceOfUnread(const ExecutionInfo& info,
                                                      const SyncServiceOperationPtr& operation, bool onWatch) {
    // A playlist the cache does not hold may be the one whose file could not
    // be read: an upload would put a second copy beside it, a removal would
    // leave it. The operation fails with the read's error; the next run,
    // which reads the watch again, does it.
    if (onWatch || info.cache->getSavedPlaylist(operation->getPlaylistId())) return std::nullopt;
    const auto unread = info.cache->getUnreadError();
    if (!unread) return std::nullopt;
    operation->recordError(*unread);
    return *unread;
}

SyncService::Error SyncService::reserveForUpload(const ExecutionInfo& info, const SyncServiceOperationPtr& operation) {
    const StorageReservation reservation =
        keepingUnread(reservationForUpload(info.cache->getPendingPlaylists(), operation->getPlaylistId(),
                                           operation->getStatus().progress.total),
                      *info.cache);
    const auto booked =
        updateStorageInfo(info.tracker, reservation.dataSize, reservation.entityCount, getDefaultCancellation());
    if (!booked.isError()) return std::nullopt;
    // The upload never runs: it keeps the reason, so its mark is not taken
    // for a success.
    const WebDav::Error failure = reservationFailure(*booked.error());
    operation->recordError(failure);
    return failure;
}

SyncService::Error SyncService::runOperation(const ExecutionInfo& info, const SyncServiceOperationPtr& operation,
                                             bool onWatchBefore) {
    const std::weak_ptr<SyncService> weak = getPtr();
    Error answer = operation->execute([weak, info, operation](const KX::Progress& progress) {
        const auto self = weak.lock();
        return self ? self->operationCallback(info, operation, progress) : KX::CANCEL;
    });
    const std::string& id = operation->getPlaylistId();
    if (operation->isUpload()) {
        // If the probe finds the link gone, its error replaces "out of space" both in the
        // operation and in the answer, and the run ends as an interruption without another read.
        if (answer && answer->code() == WebDav::Error::OUT_OF_SPACE) {
            const Error lost = probeWatch(info);
            if (!lost) return answer;
            operation->recordError(*lost);
            return lost;
        }
        if (!answer || answer->code() != WebDav::Error::CANCELLED) return answer;
        Lock lock(mutex());
        // A run cancelled as a whole, or a service invalidated under the run
        // (which clears the cancel flag with the run's data), queues nothing.
        if (cancel_ || getState() != STATE_RUNNING) return answer;
        // The user cancelled this upload alone: remove what it left of a
        // playlist that was new to the watch; keep one the watch held before.
        const RemotePlaylistPtr partial = info.cache->getPendingPlaylist(id);
        // The removal goes to the head of the queue. As the run's cancel flag is unset,
        // executeNextOperation() reports no error and the pending removal is the next operation to
        // be prepared and run.
        if (shouldRemovePartialUpload(queue_.wasOnWatchAtStart(id), onWatchBefore, partial != nullptr))
            queue_.putFirst(SyncServiceOperation::createForDelete(partial));
        return answer;
    }
    if (answer && answer->code() == WebDav::Error::CANCELLED) return answer;
    const StorageReservation reservation =
        keepingUnread(reservationForPlaylists(info.cache->getPendingPlaylists()), *info.cache);
    const auto shrunk =
        updateStorageInfo(info.tracker, reservation.dataSize, reservation.entityCount, getDefaultCancellation());
    // The removal is already done, so a failure to shrink the reservation is ignored, except for a
    // cancel, which is passed on.
    if (shrunk.isError(Site::Error::CANCELLED)) return WebDav::Error(WebDav::Error::CANCELLED);
    return answer;
}

SyncService::Error SyncService::probeWatch(const ExecutionInfo& info) {
    // The transport reports a link that broke while a body was sent as a
    // full watch (a full watch may close the connection). Before the run
    // says "watch full", make sure the watch still answers at all.
    const auto sender = info.session ? info.session->getSender() : nullptr;
    if (!sender) return WebDav::Error(WebDav::Error::CONNECTION_ERROR);
    const auto probe = sender->performHeadRequest(WebDav::Path("/personal"), getDefaultCancellation());
    // Any answer shows that the link works, even an error status; only a communication or
    // connection error counts as lost.
    if (probe.isError() && isInterruption(*probe.error())) return *probe.error();
    return std::nullopt;
}

KX::CancellationResult SyncService::operationCallback(const ExecutionInfo& info,
                                                      const SyncServiceOperationPtr& operation,
                                                      const KX::Progress& progress) {
    {
        Lock lock(mutex());
        // cancellationCallback() locks the mutex again on this thread, so the mutex has to be
        // recursive. An operation that is no longer the queue's current one is told to stop, and
        // its progress is not counted.
        if (cancellationCallback() == KX::CANCEL || queue_.getCurrent() != operation) return KX::CANCEL;
        updateProgress(queue_.progressWithCurrent(progress_, progress.completed));
    }
    updateOperations(info);
    // Asked again because updateOperations() ran without the mutex held throughout, and a cancel
    // may have come in meanwhile.
    return cancellationCallback();
}

// Loads the watch's present storage first, because the request is worked out from the current
// entry. Without an entry, or when no request results, the loaded storage is returned as a success
// and nothing is booked.
StorageInfoResult updateStorageInfo(const TrackerPtr& tracker, uint64_t dataSize, uint64_t entityCount,
                                    const KX::CancellationCallback& cancel) {
    const auto manager = tracker ? tracker->getStorageManager() : nullptr;
    if (!manager) return Site::Error::CONNECTION_ERROR;
    const StorageInfoResult storage = manager->loadStorageInfo(cancel);
    if (storage.isError()) return storage;
    const StorageInfoPtr info = *storage.value();
    const auto entry = info ? info->getPersonalMusicService() : nullptr;
    if (!entry) return storage;
    const auto request = makeStorageRequest(entry->info(), StorageReservation{dataSize, entityCount});
    if (!request) return storage;
    return manager->requestSpace(*request, cancel);
}

}  // namespace Music
