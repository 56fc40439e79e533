/*
 * Forwards loads, saves and deletes to a storage while a scoped companion holds that storage's
 * mutex, shared for reading and exclusive for writing.
 */
#include "common/ClientCommon/Music/Engine/SiteDataStorage.h"

#include <utility>

namespace Music {

std::shared_mutex STUB_SHARED_MUTEX;

// storage_ is declared before lock_, so it is set before the lock expression reads it, and on
// destruction the lock is released before the pointer can free the mutex.
SiteDataStorage::Reader::Reader(std::shared_ptr<const SiteDataStorage> storage)
    : storage_(std::move(storage)), lock_(storage_ ? storage_->mutex_ : STUB_SHARED_MUTEX) {}

std::optional<Site::TrackerInfo> SiteDataStorage::Reader::loadTracker() const {
    return storage_ ? storage_->loadTracker() : std::nullopt;
}

std::optional<Site::UserInfo> SiteDataStorage::Reader::loadUser() const {
    return storage_ ? storage_->loadUser() : std::nullopt;
}

SiteDataStorage::Writer::Writer(std::shared_ptr<SiteDataStorage> storage) : storage_(std::move(storage)) {
    if (storage_) lock_ = std::unique_lock<std::shared_mutex>(storage_->mutex_);
}

void SiteDataStorage::Writer::saveTracker(const Site::TrackerInfo& info) {
    if (storage_) storage_->saveTracker(info);
}

void SiteDataStorage::Writer::deleteTracker() {
    if (storage_) storage_->deleteTracker();
}

void SiteDataStorage::Writer::saveUser(const Site::UserInfo& info) {
    if (storage_) storage_->saveUser(info);
}

void SiteDataStorage::Writer::deleteUser() {
    if (storage_) storage_->deleteUser();
}

void SiteDataStorage::Writer::deleteAll() {
    // Both deletions run under the one exclusive lock, so no Reader sees the state between them.
    deleteTracker();
    deleteUser();
}

}  // namespace Music
