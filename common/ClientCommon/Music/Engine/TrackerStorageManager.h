#pragma once
// The watch's storage as the device-storage web service books it, for one
// tracker: the last known picture (StorageInfo), refreshed cheaply through the
// short form when the storage version moved, and bookings of space for
// personal music before an upload.
//
// Guarantees:
// - Thread. Any thread may call any method. Loads and bookings of one manager
//   run one at a time (a recursive load mutex held over the web requests);
//   getStorageInfo() never waits for a request, only for the short data
//   mutex. Lock order: the load mutex before the data mutex.
// - The cached picture changes only through a full load or a successful
//   merge(); a failed request leaves it as it was. A StorageInfo is immutable
//   once made: a change publishes a new object, so holders keep a consistent
//   picture and can compare pictures by pointer.
// - The first load of a manager uses the full form; later loads the short
//   form, falling back to the full one when the short answer cannot be
//   merged (nothing cached, more entries, or a service the cache lacks).
// - requestSpace() sends at most two bookings; after a refused one
//   (BAD_REQUEST: another client moved the storage version) the short form is
//   reloaded before the second. Any other error is answered at once.
// - Errors are Site::Error codes; without a web-API client every call answers
//   CONNECTION_ERROR. Nothing is thrown beyond std::bad_alloc, nothing logged.

#include "common/ClientCommon/Site/API.h"
#include "common/ClientCommon/Site/OktuService.h"
#include "common/ClientCommon/Site/Result.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Music {

class StorageInfo {
public:
    using ServicePtr = std::shared_ptr<const Site::OktuService>;

    static std::shared_ptr<const StorageInfo> createPtr(uint64_t totalBytes, std::vector<ServicePtr> services);

    uint64_t getTotalBytes() const { return totalBytes; }
    const std::vector<ServicePtr>& getServices() const { return services; }
    // The first entry whose service id is exactly the personal-music id; null when none.
    ServicePtr getPersonalMusicService() const;

    StorageInfo(uint64_t totalBytes, std::vector<ServicePtr> services);

    // The watch's total storage in bytes, as the web service reports it.
    const uint64_t totalBytes;
    // One entry per storage service, in the web service's order; no null entries.
    const std::vector<ServicePtr> services;
};

using StorageInfoPtr = std::shared_ptr<const StorageInfo>;
using StorageInfoResult = Site::Result<StorageInfoPtr>;

class TrackerStorageManager : public std::enable_shared_from_this<TrackerStorageManager> {
public:
    using BaseStorageAnswer = Site::OktuStorageInfo<Site::OktuService::BaseInfo>;

    // DEVICE_ID is the tracker's wire id, which the storage endpoints take.
    static std::shared_ptr<TrackerStorageManager> createPtr(const std::string& deviceId,
                                                            std::shared_ptr<Site::API> api);

    // The cached picture; null until the first full load.
    StorageInfoPtr getStorageInfo() const;

    // The short form when a picture is cached, else the full form.
    StorageInfoResult loadStorageInfo(const KX::CancellationCallback& cancel);
    // The short form merged into the cache; the full form when it cannot be merged.
    StorageInfoResult loadBaseStorageInfo(const KX::CancellationCallback& cancel);
    // The full form, replacing the cache.
    StorageInfoResult loadFullStorageInfo(const KX::CancellationCallback& cancel);
    // Books REQUEST's bytes and entity count for its service (see above).
    StorageInfoResult requestSpace(const Site::OktuService::BaseInfo& request, const KX::CancellationCallback& cancel);

    // Brings the cache up to date from a short answer: true when it was
    // (also when ANSWER carries the cached version: then nothing changes),
    // false when a full load is needed.
    bool merge(const BaseStorageAnswer& answer);

    const std::string& getDeviceId() const { return deviceId_; }

    TrackerStorageManager(std::string deviceId, std::shared_ptr<Site::API> api);

private:
    std::string storageVersion() const;

    const std::string deviceId_;
    const std::shared_ptr<Site::API> api_;
    mutable std::recursive_mutex loadMutex_;
    mutable std::recursive_mutex dataMutex_;
    StorageInfoPtr storageInfo_;
    uint64_t totalBytes_ = 0;
    std::string storageVersion_;
};

}  // namespace Music
