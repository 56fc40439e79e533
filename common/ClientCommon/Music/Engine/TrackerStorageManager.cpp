/*
 * Keeps a cached picture of one device's storage and refreshes it through the web API. Short
 * answers are merged into the cached services, and whenever that is impossible a full load
 * replaces the picture. Bookings follow the same path, since a successful one returns a short
 * answer too. The load mutex spans whole operations and is locked again by nested calls, while the
 * data mutex guards only the cached fields.
 */
#include "common/ClientCommon/Music/Engine/TrackerStorageManager.h"

#include <algorithm>
#include <utility>

namespace Music {

StorageInfo::StorageInfo(uint64_t totalBytes, std::vector<ServicePtr> services)
    : totalBytes(totalBytes), services(std::move(services)) {}

std::shared_ptr<const StorageInfo> StorageInfo::createPtr(uint64_t totalBytes, std::vector<ServicePtr> services) {
    // Lookups such as getPersonalMusicService() dereference entries without a check, so nulls are
    // removed before the list becomes const.
    services.erase(std::remove(services.begin(), services.end(), nullptr), services.end());
    return std::make_shared<const StorageInfo>(totalBytes, std::move(services));
}

StorageInfo::ServicePtr StorageInfo::getPersonalMusicService() const {
    for (const auto& service : services)
        if (service->info().serviceId == Site::OktuService::EKCBCHJD_VOJLX_ID) return service;
    return nullptr;
}

std::shared_ptr<TrackerStorageManager> TrackerStorageManager::createPtr(const std::string& deviceId,
                                                                        std::shared_ptr<Site::API> api) {
    return std::make_shared<TrackerStorageManager>(deviceId, std::move(api));
}

TrackerStorageManager::TrackerStorageManager(std::string deviceId, std::shared_ptr<Site::API> api)
    : deviceId_(std::move(deviceId)), api_(std::move(api)) {}

StorageInfoPtr TrackerStorageManager::getStorageInfo() const {
    std::lock_guard<std::recursive_mutex> lock(dataMutex_);
    return storageInfo_;
}

std::string TrackerStorageManager::storageVersion() const {
    std::lock_guard<std::recursive_mutex> lock(dataMutex_);
    return storageVersion_;
}

StorageInfoResult TrackerStorageManager::loadStorageInfo(const KX::CancellationCallback& cancel) {
    if (!api_) return StorageInfoResult(Site::Error::CONNECTION_ERROR);
    std::lock_guard<std::recursive_mutex> lock(loadMutex_);
    // Holding the load mutex from this test through the nested load keeps another load from
    // filling the cache in between.
    if (getStorageInfo()) return loadBaseStorageInfo(cancel);
    return loadFullStorageInfo(cancel);
}

StorageInfoResult TrackerStorageManager::loadBaseStorageInfo(const KX::CancellationCallback& cancel) {
    if (!api_) return StorageInfoResult(Site::Error::CONNECTION_ERROR);
    std::lock_guard<std::recursive_mutex> lock(loadMutex_);
    const auto answer = api_->getBaseStorageInfo(deviceId_, cancel);
    if (answer.isError()) return StorageInfoResult(*answer.error());
    if (merge(*answer.value())) return StorageInfoResult(getStorageInfo());
    return loadFullStorageInfo(cancel);
}

StorageInfoResult TrackerStorageManager::loadFullStorageInfo(const KX::CancellationCallback& cancel) {
    if (!api_) return StorageInfoResult(Site::Error::CONNECTION_ERROR);
    std::lock_guard<std::recursive_mutex> lock(loadMutex_);
    const auto answer = api_->getFullStorageInfo(deviceId_, cancel);
    if (answer.isError()) return StorageInfoResult(*answer.error());
    std::vector<StorageInfo::ServicePtr> services;
    // Entries for which createPtr() yields null are skipped, so the cached list can be shorter
    // than the answer's.
    services.reserve(answer.value()->services.size());
    for (const auto& entry : answer.value()->services)
        if (auto service = Site::OktuService::createPtr(entry)) services.push_back(std::move(service));
    const StorageInfoPtr info = StorageInfo::createPtr(answer.value()->totalBytes, std::move(services));
    // Locked only once the new picture is complete. Total, version and picture change under one
    // hold, because merge() relies on the version describing exactly the cached picture.
    std::lock_guard<std::recursive_mutex> data(dataMutex_);
    totalBytes_ = answer.value()->totalBytes;
    storageVersion_ = answer.value()->storageVersion;
    storageInfo_ = info;
    return StorageInfoResult(info);
}

bool TrackerStorageManager::merge(const BaseStorageAnswer& answer) {
    std::lock_guard<std::recursive_mutex> lock(dataMutex_);
    if (!storageInfo_) return false;
    // An equal version ends the merge before the entries or the total are looked at.
    if (answer.storageVersion == storageVersion_) return true;
    // A longer answer cannot be matched one to one with the cache: three entries against two
    // cached services go to a full load without any id search.
    if (answer.services.size() > storageInfo_->services.size()) return false;
    const auto cachedHas = [this](const std::string& id) {
        return std::any_of(storageInfo_->services.begin(), storageInfo_->services.end(),
                           [&id](const StorageInfo::ServicePtr& s) { return s->info().serviceId == id; });
    };
    // A service the cache does not know appeared (perhaps while another went):
    // only the full form carries its fields.
    for (const auto& entry : answer.services)
        if (!cachedHas(entry.serviceId)) return false;
    // Walks the cache rather than the answer, which keeps the cached order and drops services the
    // answer no longer lists: cached A, B, C with answer C, A leaves A, C.
    std::vector<StorageInfo::ServicePtr> kept;
    kept.reserve(storageInfo_->services.size());
    for (const auto& cached : storageInfo_->services) {
        const auto found = std::find_if(answer.services.begin(), answer.services.end(),
                                        [&cached](const Site::OktuService::BaseInfo& entry) {
                                            return entry.serviceId == cached->info().serviceId;
                                        });
        if (found != answer.services.end()) kept.push_back(cached->merge(*found));
    }
    totalBytes_ = answer.totalBytes;
    storageVersion_ = answer.storageVersion;
    storageInfo_ = StorageInfo::createPtr(totalBytes_, std::move(kept));
    return true;
}

StorageInfoResult TrackerStorageManager::requestSpace(const Site::OktuService::BaseInfo& request,
                                                      const KX::CancellationCallback& cancel) {
    if (!api_) return StorageInfoResult(Site::Error::CONNECTION_ERROR);
    constexpr int kMaxBookings = 2;
    // Held across both attempts, so no other load or booking of this manager can move the cached
    // version between reading it and sending it.
    std::lock_guard<std::recursive_mutex> lock(loadMutex_);
    for (int attempt = 0; attempt < kMaxBookings; ++attempt) {
        // The version is read anew on each pass; the second booking thus carries the one fetched
        // by the reload after the first refusal.
        const auto answer = api_->reserveOktuStorage(deviceId_, request, storageVersion(), cancel);
        if (!answer.isError()) {
            // The booking has already succeeded here. If its answer cannot be merged, only the
            // picture is loaded again; the booking is not repeated.
            if (merge(*answer.value())) return StorageInfoResult(getStorageInfo());
            return loadFullStorageInfo(cancel);
        }
        if (*answer.error() != Site::Error::BAD_REQUEST) return StorageInfoResult(*answer.error());
        // Another client booked in between: refresh the version and try again.
        const auto refreshed = loadBaseStorageInfo(cancel);
        // When the reload fails, its error is returned in place of the refusal, and no second
        // booking is sent.
        if (refreshed.isError()) return refreshed;
    }
    // Reached after two refusals, each followed by a successful reload, so the cache is refreshed
    // even though the booking failed.
    return StorageInfoResult(Site::Error::INVALID_RESPONSE);
}

}  // namespace Music
