/*
 * Passes playlist parameters down to the bound sync service and turns the reports that come back
 * into listener notices. Each report is checked against syncService_, then operations_ is copied
 * afresh from the service's status, then listeners are told. isSyncing_ gates this path: operation
 * reports change nothing while it is false. Two fields follow the running operation:
 * operations_.current is the service's latest snapshot, while reportedOperation_ is what listeners
 * were last told, and only reportCurrentOperation changes the latter.
 */
#include "desktop/Music/Sources/Managers/KXPlaylistsSyncManager.h"

#include <algorithm>
#include <utility>

#include "common/ClientCommon/Music/Engine/KorvexMusicDevice.h"
#include "common/Logging/KXLog.h"
#include "desktop/Music/Sources/Managers/KXServiceResultText.h"
#include "platform/base/MainThreadChecker.h"

namespace {

const char* const kTag = "KXPlaylistsSyncManager";

// A pending run counts as active, so a sync lasts through the wait before the service runs; any
// other state ends it.
bool isActiveState(Music::Service::State state) {
    return state == Music::Service::STATE_PENDING || state == Music::Service::STATE_RUNNING;
}

// Looks at the error alone, so an upload that failed for another reason is not cancelled and still
// counts as completed in the progress.
bool endedCancelled(const KXPlaylistsSyncManager::OperationPtr& operation) {
    const auto error = operation->getStatus().error;
    return error && error->code() == WebDav::Error::CANCELLED;
}

}  // namespace

KXPlaylistsSyncManager::~KXPlaylistsSyncManager() {
    VELMORA_ASSERT_MAIN_THREAD("KXPlaylistsSyncManager");
    // Only stops listening; unlike unbinding, destruction does not cancel the service's run.
    serviceListener_.unregister();
}

std::string KXPlaylistsSyncManager::debugInfoForOperation(const OperationPtr& operation) {
    VELMORA_ASSERT_MAIN_THREAD("KXPlaylistsSyncManager");
    if (!operation) return "(null)";
    return operation->getPlaylistId() + (operation->isUpload() ? "(upload)" : "(delete)");
}

KXPlaylistsSyncManager::OperationPtr KXPlaylistsSyncManager::previousOperation() const {
    VELMORA_ASSERT_MAIN_THREAD("KXPlaylistsSyncManager");
    return operations_.finished.empty() ? nullptr : operations_.finished.back();
}

KXPlaylistsSyncManager::OperationPtr KXPlaylistsSyncManager::nextOperation() const {
    VELMORA_ASSERT_MAIN_THREAD("KXPlaylistsSyncManager");
    return operations_.pending.empty() ? nullptr : operations_.pending.front();
}

double KXPlaylistsSyncManager::remainingTime() const {
    VELMORA_ASSERT_MAIN_THREAD("KXPlaylistsSyncManager");
    if (!isSyncing_) return -1;
    if (!syncService_) return 0;
    const auto status = syncService_->getStatus();
    // Asks the service directly, not the snapshot, so this is 0 once the run has ended but its
    // report has not yet been handled here.
    return isActiveState(status.state) ? status.progressInfo.remainingSeconds : 0;
}

KX::Progress KXPlaylistsSyncManager::uploadOperationsProgress() const {
    VELMORA_ASSERT_MAIN_THREAD("KXPlaylistsSyncManager");
    KX::Progress progress;
    if (!isSyncing_) return progress;
    // With two finished uploads, one cancelled upload, a running delete and three pending uploads,
    // completed is 2 and total is 2 + 1 + 3 = 6. The cancelled upload drops out of both numbers.
    progress.completed = static_cast<uint64_t>(
        std::count_if(operations_.finished.begin(), operations_.finished.end(),
                      [](const OperationPtr& op) { return op->isUpload() && !endedCancelled(op); }));
    const auto pendingUploads = std::count_if(operations_.pending.begin(), operations_.pending.end(),
                                              [](const OperationPtr& op) { return op->isUpload(); });
    progress.total = progress.completed + (operations_.current ? 1 : 0) + static_cast<uint64_t>(pendingUploads);
    return progress;
}

void KXPlaylistsSyncManager::onBoundToDevice(const Device& device) {
    KXLogInfo("[%s] Bound to %s", kTag, device->getConnectionParams().connectionString.c_str());
    // Set before registering, because isBoundService compares every report with this pointer.
    syncService_ = device->getSyncService();
    serviceListener_.registerForService(syncService_, this);
}

void KXPlaylistsSyncManager::onUnboundFromDevice(const Device& device) {
    KXLogInfo("[%s] Unbound from %s", kTag, device->getConnectionParams().connectionString.c_str());
    // Unregistering comes before the cancel, so the end of the cancelled run is not taken for a
    // normal finish with a result.
    serviceListener_.unregister();
    if (syncService_) {
        syncService_->cancel();
        syncService_.reset();
    }
    // Listeners called below already find empty parameters and no service, so an updateParams from
    // inside their call returns without effect.
    currentParams_ = {};
    // Listeners hear of the unbinding from the device manager; the operation
    // they were told runs is not running here any more.
    reportCurrentOperation(nullptr);
    setIsSyncing(false);
}

void KXPlaylistsSyncManager::updateServiceWithParams(const Music::SyncService::Params& params) {
    // Parameters are empty between syncs, so handing over empty ones then does nothing; during a
    // sync they differ from a non-empty plan and reach the service.
    if (params == currentParams_ || !syncService_) return;
    // A refusal leaves currentParams_ as it was, so the same parameters can be tried again instead
    // of being skipped as equal.
    if (!syncService_->syncPlaylists(params, !isSyncing_)) {
        KXLogInfo("[%s] Could not restart the service", kTag);
        return;
    }
    KXLogInfo("[%s] Params updated", kTag);
    // Stored before the sync is announced, so listeners of the start notice read the new
    // parameters.
    currentParams_ = params;
    logParams(params);
    setIsSyncing(true);
}

bool KXPlaylistsSyncManager::cancelUploadOfPlaylist(const std::string& playlistId) {
    VELMORA_ASSERT_MAIN_THREAD("KXPlaylistsSyncManager");
    // Edits a copy, which replaces currentParams_ only once the service accepts it. With uploads
    // A, B and C planned and B running, stopping C only shortens the plan and B runs on; stopping
    // B shortens the plan and also cancels its operation.
    auto params = currentParams_;
    const auto dropped = std::erase_if(
        params.toUpload, [&](const auto& playlist) { return playlist && playlist->getId() == playlistId; });
    if (dropped && isSyncing_ && syncService_ && syncService_->syncPlaylists(params, false)) {
        KXLogInfo("[%s] Upload of %s taken out of the params", kTag, playlistId.c_str());
        currentParams_ = params;
    }
    const auto operation = currentOperation();
    const bool running = operation && operation->isUpload() && operation->getPlaylistId() == playlistId;
    if (running) operation->cancel();
    return dropped > 0 || running;
}

void KXPlaylistsSyncManager::logParams(const Music::SyncService::Params& params) const {
    KXLogInfo("[%s] New params: {", kTag);
    for (const auto& playlist : params.toDelete)
        if (playlist) KXLogInfo("[%s]     Delete: %s", kTag, playlist->getId().c_str());
    for (const auto& playlist : params.toUpload)
        if (playlist) KXLogInfo("[%s]     Upload: %s", kTag, playlist->getId().c_str());
    KXLogInfo("[%s] }", kTag);
}

void KXPlaylistsSyncManager::setIsSyncing(bool syncing) {
    // Lets callers repeat themselves: a pending report followed by a running one starts a single
    // sync.
    if (syncing == isSyncing_) return;
    isSyncing_ = syncing;
    if (syncing) {
        KXLogInfo("[%s] Sync started", kTag);
        // The last sync's result, elapsed time and finished operations stay readable until this
        // point, and are cleared before listeners hear of the new sync.
        lastResult_.reset();
        elapsedTime_ = 0;
        finishedOperations_.clear();
        listeners_.notifyNow([this](KXPlaylistsSyncManagerListener& l) { l.playlistsSyncManagerDidStartSync(*this); });
        return;
    }
    KXLogInfo("[%s] Sync finished", kTag);
    // Ending is silent here; the finish notice belongs to the state report, so unbinding can end a
    // sync without one. Emptying the parameters lets the same ones start another sync later.
    currentParams_ = {};
    operations_ = {};
}

bool KXPlaylistsSyncManager::isBoundService(const ServicePtr& service) const {
    // The null test matters when unbound: a null service would otherwise equal the null
    // syncService_, which callers dereference after a true answer.
    if (service && service == syncService_) return true;
    KXLogWarning("[%s] Invalid service", kTag);
    return false;
}

void KXPlaylistsSyncManager::musicSyncServiceDidChangeState(const ServicePtr& service, Music::Service::State from,
                                                            Music::Service::State to) {
    KXLogInfo("[%s] Service state changed: %d -> %d", kTag, static_cast<int>(from), static_cast<int>(to));
    if (!isBoundService(service)) return;
    // A run that was not started through updateParams also begins a sync here, with currentParams_
    // still empty.
    if (isActiveState(to)) {
        setIsSyncing(true);
        return;
    }
    if (!isSyncing_) {
        KXLogWarning("[%s] Invalid state", kTag);
        return;
    }
    const auto status = syncService_->getStatus();
    lastResult_ = status.lastResult;
    KXLogInfo("[%s] Result: %s", kTag, KXServiceResultText(lastResult_.get()));
    // Has to precede setIsSyncing(false), after which it would return without copying anything.
    // The still open operation is then told as finished before the sync's own finish notice.
    refreshOperationsFromStatus(status);
    reportCurrentOperation(nullptr);
    setIsSyncing(false);
    // A listener may start the next sync inside its call, which resets lastResult_; the copy gives
    // the remaining listeners the same result.
    const ResultPtr result = lastResult_;
    listeners_.notifyNow([this, &result](KXPlaylistsSyncManagerListener& l) {
        l.playlistsSyncManagerDidFinishSyncWithResult(*this, result);
    });
}

void KXPlaylistsSyncManager::musicSyncServiceDidStartOperation(const ServicePtr& service,
                                                               const OperationPtr& operation) {
    KXLogInfo("[%s] Operation started: %s", kTag, debugInfoForOperation(operation).c_str());
    if (!isBoundService(service)) return;
    refreshOperationsFromServiceStatus();
    if (isSyncing_) reportCurrentOperation(operation);
}

void KXPlaylistsSyncManager::musicSyncServiceDidFinishOperation(const ServicePtr& service,
                                                                const OperationPtr& operation) {
    KXLogInfo("[%s] Operation finished: %s", kTag, debugInfoForOperation(operation).c_str());
    if (!isBoundService(service)) return;
    refreshOperationsFromServiceStatus();
    if (!isSyncing_ || !operation) return;
    // Told as started first when its start was never told (it ran while
    // this manager did not follow the service).
    reportCurrentOperation(operation);
    // If A was still told as running when B's finish arrives, listeners hear A finish, B start,
    // then B finish. When B was already told as started, only this call has an effect.
    reportCurrentOperation(nullptr);
}

void KXPlaylistsSyncManager::musicSyncServiceDidChangePendingOperations(const ServicePtr& service) {
    KXLogInfo("[%s] Pending operations changed", kTag);
    if (!isBoundService(service)) return;
    refreshOperationsFromServiceStatus();
}

// Needs a bound service, so callers check isBoundService first. An inactive status is left for the
// state report, which ends the sync.
void KXPlaylistsSyncManager::refreshOperationsFromServiceStatus() {
    const auto status = syncService_->getStatus();
    if (isActiveState(status.state)) refreshOperationsFromStatus(status);
}

void KXPlaylistsSyncManager::refreshOperationsFromStatus(const Music::SyncService::Status& status) {
    if (!isSyncing_) return;
    const OperationPtr previous = operations_.current;
    operations_ = status.operations;
    // Not updated from an ended run's status, so the last value read while active remains.
    if (isActiveState(status.state)) elapsedTime_ = status.progressInfo.elapsedSeconds;
    // A change seen here is only logged; notices follow the service's start and finish reports.
    if (operations_.current != previous)
        KXLogInfo("[%s] The current operation is changed: %s -> %s", kTag, debugInfoForOperation(previous).c_str(),
                  debugInfoForOperation(operations_.current).c_str());
}

void KXPlaylistsSyncManager::reportCurrentOperation(const OperationPtr& operation) {
    if (operation == reportedOperation_) return;
    // The field is emptied before listeners are called, so a nested call cannot tell the same
    // operation finished twice. The operation is also in finishedOperations_ by the time they hear
    // of it.
    if (const OperationPtr finished = std::exchange(reportedOperation_, nullptr)) {
        finishedOperations_.push_back(finished);
        listeners_.notifyNow([this, &finished](KXPlaylistsSyncManagerListener& l) {
            l.playlistsSyncManagerDidFinishOperation(*this, finished);
        });
    }
    if (!operation) return;
    reportedOperation_ = operation;
    listeners_.notifyNow([this, &operation](KXPlaylistsSyncManagerListener& l) {
        l.playlistsSyncManagerDidStartOperation(*this, operation);
    });
}
