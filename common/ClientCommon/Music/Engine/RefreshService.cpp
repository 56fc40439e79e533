/*
 * Runs one refresh of the watch as a job on the service run loop. doExecute() gets the tracker and
 * connection, has the cache write back and then re-read the playlists, adjusts the storage booking
 * and publishes the outcome; an error before the booking ends the run through finish() and skips
 * the rest. A cancel does not stop the worker but sets a flag that requests poll through a
 * callback. That flag and the run's state share the base's recursive mutex.
 */
#include "common/ClientCommon/Music/Engine/RefreshService.h"

#include "common/ClientCommon/Music/Engine/DeviceDataProvider.h"
#include "common/ClientCommon/Music/Engine/PersonalMusicCache.h"
#include "common/ClientCommon/Music/Engine/SyncOperationQueue.h"
#include "common/ClientCommon/Music/Engine/Tracker.h"
#include "common/ClientCommon/Music/Engine/TrackerStorageManager.h"
#include "common/ClientCommon/Util/Assert.h"
#include "common/ClientCommon/WebDAV/API.h"
#include "common/ClientCommon/WebDAV/Connection.h"

namespace Music {

namespace {

// Books on the web service what the watch really holds: the personal-music
// entry's bytes and entity count set to RESERVATION. Nothing is sent when the
// booking already says so or there is no such entry; failures are passed over.
void reconcileStorage(const std::shared_ptr<Tracker>& tracker, const StorageReservation& reservation,
                      const KX::CancellationCallback& cancel) {
    const auto manager = tracker->getStorageManager();
    if (!manager) return;
    const auto storage = manager->loadStorageInfo(cancel);
    if (storage.isError() || !*storage.value()) return;
    const auto entry = (*storage.value())->getPersonalMusicService();
    if (!entry) return;
    const Site::OktuService::BaseInfo current = entry->info();
    // Starting from a copy keeps the entry's other fields, so the comparison turns only on the two
    // set here: 500 bytes and 2 entities booked against 500 and 3 found sends a request.
    Site::OktuService::BaseInfo wanted = current;
    wanted.allocatedBytes = reservation.dataSize;
    wanted.numEntities = reservation.entityCount;
    if (wanted == current) return;
    (void)manager->requestSpace(wanted, cancel);
}

}  // namespace

std::shared_ptr<RefreshService> RefreshService::createPtr(std::shared_ptr<ServiceRunLoop> runLoop,
                                                          std::shared_ptr<MutableDeviceDataProvider> dataProvider) {
    return std::shared_ptr<RefreshService>(new RefreshService(std::move(runLoop), std::move(dataProvider)));
}

RefreshService::RefreshService(std::shared_ptr<ServiceRunLoop> runLoop,
                               std::shared_ptr<MutableDeviceDataProvider> dataProvider)
    : BaseService(std::move(runLoop)), dataProvider_(std::move(dataProvider)) {
    KX_ASSERT(dataProvider_ != nullptr, "dataProvider");
}

bool RefreshService::reloadPlaylists() {
    Lock lock(mutex());
    cancelled_ = false;
    return start();
}

void RefreshService::cancel() {
    Lock lock(mutex());
    switch (getState()) {
        // The job stays queued but finds the state idle and does nothing. If a new run is
        // requested before then, that old job starts it and the second job is the one that finds
        // nothing.
        case STATE_PENDING: finish(WebDav::Error(WebDav::Error::CANCELLED)); break;
        case STATE_RUNNING: cancelled_ = true; break;
        default: break;
    }
}

RefreshService::Status RefreshService::getStatus() const {
    Lock lock(mutex());
    return Status{getState(), getLastResult()};
}

KX::CancellationResult RefreshService::cancellationCallback() const {
    Lock lock(mutex());
    // Any state but running answers CANCEL, so invalidate() stops a run's requests without
    // touching the flag.
    return getState() == STATE_RUNNING && !cancelled_ ? KX::CONTINUE : KX::CANCEL;
}

void RefreshService::onStateChanged(State, State to) {
    Lock lock(mutex());
    if (to == STATE_IDLE) cancelled_ = false;
}

void RefreshService::finish(const std::optional<WebDav::Error>& error) {
    finishWithResult(std::make_shared<const RefreshServiceResult>(error));
}

void RefreshService::doExecute(const ServiceParams& params) {
    // Weak, so a stored copy of the callback does not keep the service alive; the queued job holds
    // it for the run.
    const std::weak_ptr<RefreshService> weak = std::static_pointer_cast<RefreshService>(shared_from_this());
    const KX::CancellationCallback cancel = [weak] {
        const auto self = weak.lock();
        return self ? self->cancellationCallback() : KX::CANCEL;
    };
    const auto info = makeConnectionInfo(params, cancel);
    if (info.isError()) {
        finish(WebDav::Error(info.isError(Site::Error::CANCELLED) ? WebDav::Error::CANCELLED
                                                                  : WebDav::Error::CONNECTION_ERROR));
        return;
    }
    const auto& [tracker, connection] = *info.value();
    const auto session = connection ? connection->createDefaultSession() : nullptr;
    // makeConnectionInfo() can succeed with null members, so they are caught here.
    if (!tracker || !session || !params.cache) {
        finish(WebDav::Error(WebDav::Error::CONNECTION_ERROR));
        return;
    }
    const auto& cache = params.cache;
    if (cache->isLoaded()) {
        // Not cancellable: pending changes are written whole.
        const auto saved = cache->saveChanges(WebDav::API(session->getSender()));
        if (saved.isError()) return finish(saved.error());
    }
    // A cancel made during the write-back is still flagged and can take effect from here on.
    const auto reloaded = cache->reloadPlaylists(WebDav::API(session->getSender(), cancel));
    if (reloaded.isError()) return finish(reloaded.error());

    const RemotePlaylistsCollection playlists = cache->getSavedPlaylists();
    reconcileStorage(tracker, keepingUnread(reservationForPlaylists(playlists), *cache), cancel);
    // Published before finish(), so a listener told of the idle state finds the new data already
    // set. A cancel during the booking is passed over, and the run still ends as a success.
    dataProvider_->setDeviceData(DeviceData::create(playlists, tracker->getStorageInfo()));
    finish(std::nullopt);
}

}  // namespace Music
