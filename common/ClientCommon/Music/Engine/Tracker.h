#pragma once
// One tracker (the watch) of the user's account: its record from the web API
// and the manager of its storage bookings. A tracker's identity is its wire
// id: the record may change (address, key), the wire id never does.
//
// Guarantees:
// - Thread. Any thread may call any method; the record is read and written
//   under the tracker's recursive mutex and handed out as a copy.
// - setInfo() takes a record only when it carries the same wire id; a record
//   of another tracker is ignored, so a tracker never changes identity.
// - The storage manager is made with the tracker and lives as long as it:
//   its cached storage picture survives every change of the record.
// - Nothing is thrown beyond std::bad_alloc.

#include "common/ClientCommon/Music/Engine/TrackerStorageManager.h"
#include "common/ClientCommon/Site/API.h"
#include "common/ClientCommon/Site/TrackerInfo.h"

#include <memory>
#include <mutex>

namespace Music {

class Tracker : public std::enable_shared_from_this<Tracker> {
public:
    // Null when INFO has no wire id.
    static std::shared_ptr<Tracker> createPtr(const Site::TrackerInfo& info, std::shared_ptr<Site::API> api);

    Site::TrackerInfo getInfo() const;
    // Copies every field of INFO when it has this tracker's wire id; else nothing.
    void setInfo(const Site::TrackerInfo& info);
    bool isSame(const Site::TrackerInfo& info) const;

    StorageInfoPtr getStorageInfo() const;
    std::shared_ptr<TrackerStorageManager> getStorageManager() const { return storageManager_; }

    Tracker(const Site::TrackerInfo& info, std::shared_ptr<Site::API> api);

private:
    mutable std::recursive_mutex mutex_;
    Site::TrackerInfo info_;
    const std::shared_ptr<TrackerStorageManager> storageManager_;
};

using TrackerPtr = std::shared_ptr<Tracker>;

}  // namespace Music
