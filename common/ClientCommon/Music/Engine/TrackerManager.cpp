/*
 * Chooses the account's current tracker, refines its address by a multicast DNS lookup, and
 * mirrors each change to storage. A refresh fetches the list first, then applies the outcome under
 * the tracker mutex through the same set and reset methods that outside callers use. Those methods
 * end in a save or delete job on the run loop, so storage work stays off the calling thread.
 */
#include "common/ClientCommon/Music/Engine/TrackerManager.h"

#include "common/Crypto/BlowCryptor/BlowCryptor.h"
#include "common/ServiceCommon/hex_codec.h"

#include <openssl/evp.h>

#include <cstdio>
#include <utility>
#include <vector>

namespace Music {

namespace {

std::array<uint8_t, 32> digestOf(const void* bytes, std::size_t length) {
    std::array<uint8_t, 32> digest{};
    unsigned int size = 0;
    // EVP_Digest fails only when out of memory; the digest then stays zero.
    EVP_Digest(bytes, length, digest.data(), &size, EVP_sha256(), nullptr);
    return digest;
}

}  // namespace

std::array<uint8_t, 32> sha256(const std::string& text) { return digestOf(text.data(), text.size()); }

std::string TrackerManager::mdnsHostName(const std::string& version, const std::string& wireId) {
    // The digest covers the decoded bytes, not the text: wire id "0A1B" is hashed as the two bytes
    // 0x0A and 0x1B, so the case of the hex digits is not hashed as such.
    const std::vector<uint8_t> wire = VelmoraServiceCommon::hex_decode(wireId);
    const std::array<uint8_t, 32> digest = digestOf(wire.data(), wire.size());
    return version + "." + base64Encode(digest.data(), digest.size()) + ".local";
}

std::shared_ptr<TrackerManager> TrackerManager::createPtr(std::shared_ptr<Site::API> api,
                                                          std::shared_ptr<SiteDataStorage> storage) {
    return std::make_shared<TrackerManager>(std::move(api), std::move(storage));
}

TrackerManager::TrackerManager(std::shared_ptr<Site::API> api, std::shared_ptr<SiteDataStorage> storage)
    : dataStorage_(std::move(storage)),
      storageRunLoop_(KX::SimpleRunLoop::createPtr()),
      api_(std::move(api)),
      mdnsResolver_(MDNSResolver::createPtr()) {}

TrackerManager::~TrackerManager() {
    if (mdnsResolver_) mdnsResolver_->stop();
    if (!storageRunLoop_) return;
    // Let the queued writes finish: the last job holds the loop, so the loop
    // (and its worker) ends on its own thread right after it.
    auto loop = storageRunLoop_;
    loop->postAsync([loop]() mutable {});
}

std::shared_ptr<Tracker> TrackerManager::getCurrentTracker() const {
    std::lock_guard<std::recursive_mutex> lock(trackerMutex_);
    return currentTracker_;
}

Site::Result<std::shared_ptr<Tracker>> TrackerManager::refreshCurrentTracker(const KX::CancellationCallback& cancel) {
    using TrackerResult = Site::Result<std::shared_ptr<Tracker>>;
    if (!api_) return TrackerResult(Site::Error::CONNECTION_ERROR);
    std::lock_guard<std::recursive_mutex> refresh(refreshMutex_);
    const auto trackers = api_->getTrackers(cancel);
    if (trackers.isError()) return TrackerResult(*trackers.error());
    // Points into the list held by trackers, which must therefore stay alive until the record has
    // been copied below.
    const Site::TrackerInfo* chosen = nullptr;
    for (const auto& tracker : *trackers.value()) {
        if (tracker.isMusicSupported()) {
            chosen = &tracker;
            break;
        }
    }
    // Taken only after the request has returned, so getCurrentTracker() is not held up by the web
    // call. The set and reset methods lock it again, which needs the recursive mutex.
    std::lock_guard<std::recursive_mutex> lock(trackerMutex_);
    if (!chosen) {
        resetCurrentTracker();
    } else {
        Site::TrackerInfo info = *chosen;
        if (mdnsResolver_) {
            const std::string name = mdnsHostName(info.data.version, info.data.wireId);
            mdnsResolver_->resolveServiceName(name);
            // The listed address is overwritten only in this copy, and only when the resolver has
            // one to offer.
            if (auto address = mdnsResolver_->ipAddress()) info.data.ipAddress = *address;
        }
        setCurrentTrackerInfo(info);
    }
    // Null has two causes here: no listed tracker supports music, or the chosen one has an empty
    // wire id and createPtr() refused it.
    if (!currentTracker_) return TrackerResult(Site::Error::INVALID_RESPONSE);
    return TrackerResult(currentTracker_);
}

void TrackerManager::setCurrentTrackerInfo(const Site::TrackerInfo& info) {
    std::lock_guard<std::recursive_mutex> lock(trackerMutex_);
    if (currentTracker_ && currentTracker_->isSame(info))
        currentTracker_->setInfo(info);
    else
        currentTracker_ = Tracker::createPtr(info, api_);
    // Tests the pointer again because createPtr() may just have returned null; the stored record
    // is then deleted, so that it does not outlive the tracker it described.
    if (currentTracker_)
        saveTrackerInfo(currentTracker_->getInfo());
    else
        deleteTrackerInfo();
}

void TrackerManager::resetCurrentTracker() {
    std::lock_guard<std::recursive_mutex> lock(trackerMutex_);
    currentTracker_.reset();
    deleteTrackerInfo();
}

void TrackerManager::saveTrackerInfo(const Site::TrackerInfo& info) {
    // The job captures the storage pointer and a copy of the record, not the manager, so it can
    // still run after the manager is destroyed.
    perfornStorageAction([storage = dataStorage_, info] { SiteDataStorage::Writer(storage).saveTracker(info); });
}

void TrackerManager::deleteTrackerInfo() {
    perfornStorageAction([storage = dataStorage_] { SiteDataStorage::Writer(storage).deleteTracker(); });
}

void TrackerManager::perfornStorageAction(const KX::SimpleJob& job) {
    if (!dataStorage_ || !storageRunLoop_) return;
    storageRunLoop_->postAsync(job);
}

}  // namespace Music
