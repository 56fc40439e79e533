/*
 * Pairs one tracker record with a storage manager created from the same wire id. Reads and
 * replacements of the record take the mutex, while storage queries go straight to the manager,
 * whose pointer is const after construction.
 */
#include "common/ClientCommon/Music/Engine/Tracker.h"

#include <utility>

namespace Music {

std::shared_ptr<Tracker> Tracker::createPtr(const Site::TrackerInfo& info, std::shared_ptr<Site::API> api) {
    if (info.data.wireId.empty()) return nullptr;
    return std::make_shared<Tracker>(info, std::move(api));
}

Tracker::Tracker(const Site::TrackerInfo& info, std::shared_ptr<Site::API> api)
    : info_(info), storageManager_(TrackerStorageManager::createPtr(info.data.wireId, std::move(api))) {}

Site::TrackerInfo Tracker::getInfo() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return info_;
}

void Tracker::setInfo(const Site::TrackerInfo& info) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // isSame() locks the mutex again, which the recursive type permits, so test and copy form one
    // step.
    if (isSame(info)) info_ = info;
}

bool Tracker::isSame(const Site::TrackerInfo& info) const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return info_.data.wireId == info.data.wireId;
}

StorageInfoPtr Tracker::getStorageInfo() const { return storageManager_->getStorageInfo(); }

}  // namespace Music
