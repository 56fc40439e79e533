#pragma once
// The current tracker of the music feature: the first music-capable tracker
// of the user's account, found through the web API, its address completed
// through multicast DNS, and its record kept in the site data storage.
//
// Guarantees:
// - Thread. Any thread may call any method. refreshCurrentTracker() blocks
//   its caller for the web request (never call it on the main thread); two
//   refreshes never overlap (the refresh mutex is held over the request).
//   getCurrentTracker() never waits for a request. Lock order: the refresh
//   mutex before the tracker mutex; the tracker mutex is held while the
//   record is applied and the persistence job posted, never across a request.
// - Identity. A tracker object stays current as long as the wire id does:
//   a record with the same wire id updates it in place (its storage picture
//   stays); another wire id makes a new tracker (with nothing cached); a
//   record without a wire id leaves none.
// - A failed device-list request leaves the current tracker as it was. A
//   list without a music-capable tracker leaves none and answers
//   INVALID_RESPONSE. An unresolved multicast-DNS name is no error: the
//   address the web API listed is kept.
// - Persistence. Every change of the current tracker posts one job (save the
//   record, or delete it) to the manager's own run-loop thread; jobs run one
//   at a time in the order of the changes, so the stored record follows the
//   latest change. Callers never wait for them. Jobs still queued when the
//   manager goes are run to their end on that thread (a write is never lost
//   to a quick exit of its owner); the loop ends after the last one. Without
//   a storage nothing is posted.
// - Nothing is thrown beyond std::bad_alloc.

#include "common/ClientCommon/Music/Engine/SiteDataStorage.h"
#include "common/ClientCommon/Music/Engine/Tracker.h"
#include "common/ClientCommon/Music/MDNS/MDNSResolver.h"
#include "common/ClientCommon/Site/API.h"
#include "common/ClientCommon/Site/Result.h"
#include "common/ClientCommon/Util/RunLoop.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace Music {

// The SHA-256 digest of TEXT's bytes.
std::array<uint8_t, 32> sha256(const std::string& text);

class TrackerManager : public std::enable_shared_from_this<TrackerManager> {
public:
    // STORAGE may be null: then nothing is persisted.
    static std::shared_ptr<TrackerManager> createPtr(std::shared_ptr<Site::API> api,
                                                     std::shared_ptr<SiteDataStorage> storage);

    // The watch's multicast-DNS host name: "VERSION.DIGEST.local", DIGEST the
    // Base64 text of the SHA-256 digest of the bytes WIRE_ID's hex text
    // decodes to (odd length or non-hex text: no bytes).
    static std::string mdnsHostName(const std::string& version, const std::string& wireId);

    std::shared_ptr<Tracker> getCurrentTracker() const;

    // Asks the web API for the account's trackers and makes the first
    // music-capable one current; answers the current tracker.
    Site::Result<std::shared_ptr<Tracker>> refreshCurrentTracker(const KX::CancellationCallback& cancel);

    void setCurrentTrackerInfo(const Site::TrackerInfo& info);
    void resetCurrentTracker();

    // Persistence jobs, posted to the manager's run loop (see above).
    void saveTrackerInfo(const Site::TrackerInfo& info);
    void deleteTrackerInfo();
    void perfornStorageAction(const KX::SimpleJob& job);

    std::shared_ptr<MDNSResolver> getMDNSResolver() const { return mdnsResolver_; }

    TrackerManager(std::shared_ptr<Site::API> api, std::shared_ptr<SiteDataStorage> storage);
    ~TrackerManager();
    TrackerManager(const TrackerManager&) = delete;
    TrackerManager& operator=(const TrackerManager&) = delete;

private:
    const std::shared_ptr<SiteDataStorage> dataStorage_;
    std::shared_ptr<KX::SimpleRunLoop> storageRunLoop_;
    const std::shared_ptr<Site::API> api_;
    std::recursive_mutex refreshMutex_;
    mutable std::recursive_mutex trackerMutex_;
    std::shared_ptr<Tracker> currentTracker_;
    const std::shared_ptr<MDNSResolver> mdnsResolver_;
};

}  // namespace Music
