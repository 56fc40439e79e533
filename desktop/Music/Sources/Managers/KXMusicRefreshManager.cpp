/*
 * Joins two sources of work, the local playlist scan and the remote playlist loader, into one
 * refresh with one begin and one end for the listeners. Either source starting opens the refresh;
 * when one finishes, finishRefreshIfNeeded() closes it if the other is done too. A refresh asked
 * for during a remote read is remembered in remoteReadAgain_ and leads to another read before the
 * end. Loader callbacks are matched against the current loader, so a replaced one has no effect.
 */
#include "desktop/Music/Sources/Managers/KXMusicRefreshManager.h"

#include <utility>

#include "common/ClientCommon/Music/Engine/KorvexMusicDevice.h"
#include "common/Logging/KXLog.h"
#include "platform/base/MainThreadChecker.h"

namespace {

const char* const kTag = "KXMusicRefreshManager";

}  // namespace

KXMusicRefreshManager::KXMusicRefreshManager(std::shared_ptr<KXMusicDataProvider> dataProvider,
                                             std::shared_ptr<KXLocalPlaylistsManager> localPlaylistsManager)
    : dataProvider_(std::move(dataProvider)), localPlaylistsManager_(std::move(localPlaylistsManager)) {}

KXMusicRefreshManager::~KXMusicRefreshManager() {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicRefreshManager");
    setRemotePlaylistsLoader(nullptr);
    if (localPlaylistsManager_) localPlaylistsManager_->unregisterListener(this);
}

void KXMusicRefreshManager::onActivated() {
    localPlaylistsManager_->registerListener(this);
    // A scan may already be searching, and its start came before the registration above, so the
    // state is taken over here.
    setIsRefreshing(localPlaylistsManager_->scanState() == KXLocalPlaylistsScanState::SearchingPlaylists);
}

void KXMusicRefreshManager::onDeactivated() {
    localPlaylistsManager_->unregisterListener(this);
    setIsRefreshing(false);
}

void KXMusicRefreshManager::onBoundToDevice(const Device& device) {
    KXLogInfo("[%s] Bound to %s", kTag, device->getConnectionParams().connectionString.c_str());
    device_ = device;
    refreshService_ = device->getRefreshService();
}

void KXMusicRefreshManager::onUnboundFromDevice(const Device& device) {
    KXLogInfo("[%s] Unbound from %s", kTag, device->getConnectionParams().connectionString.c_str());
    refreshService_.reset();
    device_.reset();
    // Dropped before the check below, where a loader still in progress would keep the refresh
    // open. A local playlist search under way does keep it open.
    setRemotePlaylistsLoader(nullptr);
    finishRefreshIfNeeded();
}

void KXMusicRefreshManager::refreshWithType(unsigned type) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicRefreshManager");
    if (type == KXMusicRefreshTypeNone || !isActive()) return;
    KXLogInfo("[%s] Refresh (type = %u)", kTag, type);
    // Withdraws a cancel that has not ended the refresh yet, so loading tracks counts as
    // unfinished work again.
    cancelling_ = false;
    localPlaylistsManager_->scan();
    if (type != KXMusicRefreshTypeLocal) refreshRemotePlaylistsIfNeeded();
}

void KXMusicRefreshManager::canceRefresh() {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicRefreshManager");
    if (!isRefreshing_) return;
    KXLogInfo("[%s] Cancel", kTag);
    // Set before the scan is cancelled, because a state change reported from cancelScan() reaches
    // canFinishRefresh(), which reads it. Clearing remoteReadAgain_ keeps the cancelled loader's
    // end from starting a new read.
    cancelling_ = true;
    remoteReadAgain_ = false;
    localPlaylistsManager_->cancelScan();
    // The scan's end may have ended the refresh and dropped the loader.
    if (remotePlaylistsLoader_) remotePlaylistsLoader_->cancel();
    // With the watch side already done nothing else would end a scan that
    // only finishes its track loads.
    finishRefreshIfNeeded();
}

void KXMusicRefreshManager::closeSession() {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicRefreshManager");
    if (device_) device_->closeSession();
}

void KXMusicRefreshManager::refreshRemotePlaylistsIfNeeded() {
    // A loader serves one reload: one that has ended is replaced. One under
    // way may have read the watch before the change this refresh is for.
    if (remotePlaylistsLoader_ && remotePlaylistsLoader_->isInProgress()) {
        remoteReadAgain_ = true;
        return;
    }
    remoteReadAgain_ = false;
    setRemotePlaylistsLoader(KXRemotePlaylistsLoader::create(refreshService_));
    // This copy keeps the loader alive through start(), whose callbacks may drop or replace the
    // member; the comparisons afterwards act only if it is still the current one.
    const auto loader = remotePlaylistsLoader_;
    if (!loader->start()) {
        if (remotePlaylistsLoader_ == loader) setRemotePlaylistsLoader(nullptr);
        return;
    }
    // A loader that found the service already running (one started by the
    // device as it connected, or left running by a cancelled refresh) shares
    // a read that may have begun before the change this refresh is for.
    if (remotePlaylistsLoader_ == loader && loader->joinedAReadUnderWay()) remoteReadAgain_ = true;
}

void KXMusicRefreshManager::setRemotePlaylistsLoader(std::shared_ptr<KXRemotePlaylistsLoader> loader) {
    if (loader == remotePlaylistsLoader_) return;
    if (remotePlaylistsLoader_) remotePlaylistsLoader_->setDelegate(nullptr);
    remotePlaylistsLoader_ = std::move(loader);
    if (remotePlaylistsLoader_) remotePlaylistsLoader_->setDelegate(this);
}

void KXMusicRefreshManager::setIsRefreshing(bool refreshing) {
    if (refreshing == isRefreshing_) return;
    // Changed before the calls below, so that a scan state reported from cancelScan() finds the
    // refresh already over and does not end it twice.
    isRefreshing_ = refreshing;
    cancelling_ = false;
    if (refreshing) {
        remoteDataBeforeRefresh_ = dataProvider_->currentData();
        listeners_.notifyNow([this](KXMusicRefreshManagerListener& l) { l.refreshManagerDidBeginRefresh(*this); });
        return;
    }
    remoteDataBeforeRefresh_.reset();
    remoteReadAgain_ = false;
    setRemotePlaylistsLoader(nullptr);
    localPlaylistsManager_->cancelScan();
    listeners_.notifyNow([this](KXMusicRefreshManagerListener& l) { l.refreshManagerDidEndRefresh(*this); });
}

void KXMusicRefreshManager::finishRefreshIfNeeded() {
    if (!isRefreshing_ || !canFinishRefresh()) return;
    KXLogInfo("[%s] Reloading operations finished", kTag);
    setRemotePlaylistsLoader(nullptr);
    setIsRefreshing(false);
}

// While tracks load and no loader is in progress, the answer is false; once canceRefresh() has set
// cancelling_ it is true. A playlist search still under way blocks the end even then.
bool KXMusicRefreshManager::canFinishRefresh() const {
    bool localDone = true;
    switch (localPlaylistsManager_->scanState()) {
        case KXLocalPlaylistsScanState::SearchingPlaylists: localDone = false; break;
        case KXLocalPlaylistsScanState::LoadingTracks: localDone = cancelling_; break;
        default: break;
    }
    const bool remoteDone = !remotePlaylistsLoader_ || !remotePlaylistsLoader_->isInProgress();
    return localDone && remoteDone;
}

void KXMusicRefreshManager::localPlaylistsManagerDidChangeScanStateFromTo(KXLocalPlaylistsManager& manager,
                                                                          KXLocalPlaylistsScanState,
                                                                          KXLocalPlaylistsScanState to) {
    if (&manager != localPlaylistsManager_.get()) return;
    // A remote loader may have opened the refresh already; setIsRefreshing() then returns at once
    // and listeners hear one begin.
    if (to == KXLocalPlaylistsScanState::SearchingPlaylists)
        setIsRefreshing(true);
    else
        finishRefreshIfNeeded();
}

void KXMusicRefreshManager::remotePlaylistsLoaderDidStart(KXRemotePlaylistsLoader& loader) {
    if (&loader != remotePlaylistsLoader_.get()) return;
    setIsRefreshing(true);
}

void KXMusicRefreshManager::remotePlaylistsLoaderDidFinishWithResult(
    KXRemotePlaylistsLoader& loader, const std::shared_ptr<const Music::RefreshServiceResult>&) {
    if (&loader != remotePlaylistsLoader_.get()) return;
    loader.setDelegate(nullptr);
    // If a read ends with remoteReadAgain_ set, a second loader is started here, and
    // finishRefreshIfNeeded() below finds it in progress and leaves the same refresh open. If it
    // fails to start, the member is null and the remote side counts as done.
    if (remoteReadAgain_ && !cancelling_ && isActive()) {
        KXLogInfo("[%s] Reading the watch again: a refresh was asked during the last read", kTag);
        refreshRemotePlaylistsIfNeeded();
    }
    finishRefreshIfNeeded();
}
