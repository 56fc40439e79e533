/*
 * Keeps the metadata read from each path and decides when a kept answer may be used again. Every
 * entry carries the generation in which it was last known to be good; raising the provider's
 * counter outdates them all without touching them. An outdated entry is made current by an
 * unchanged stamp, else the file is read again under a lock of its own path. Slow work happens
 * outside the provider lock, so results are checked against the cache before they are applied.
 */
#include "common/ClientCommon/Music/LocalTrackMetadataProvider.h"

#include <algorithm>

#include "common/ClientCommon/Util/Assert.h"

namespace Music {

void LocalTrackMetadataProvider::markAllAsOutdated() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    ++generation_;
}

void LocalTrackMetadataProvider::revalidate(const std::vector<std::string>& paths) {
    int64_t generation = 0;
    revalidateFiles(
        lock_, paths,
        [&](const std::string& path) -> std::optional<FileStamp> {
            // Noted under the lock, before the stamps are taken. If the counter goes from 3 to 4
            // meanwhile, entries checked here get 3 and stay outdated.
            generation = generation_;
            const auto cached = cache_.find(path);
            if (cached == cache_.end() || cached->second.generation >= generation) return std::nullopt;
            return cached->second.stamp;
        },
        [&](const std::string& path) { return stampOf(path); },
        [&](const std::string& path, const FileStamp& known) {
            const auto cached = cache_.find(path);
            // An entry replaced since the first pass has another stamp and is left alone; max()
            // keeps a newer generation from being lowered.
            if (cached != cache_.end() && cached->second.stamp == known)
                cached->second.generation = std::max(cached->second.generation, generation);
        });
}

bool LocalTrackMetadataProvider::lookUp(const std::string& path, std::optional<TrackMetadata>& metadata) {
    std::optional<FileStamp> known;
    int64_t generation = 0;
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        const auto cached = cache_.find(path);
        if (cached == cache_.end()) return false;
        if (cached->second.generation >= generation_) {
            metadata = cached->second.metadata;
            return true;
        }
        if (!cached->second.stamp) return false;
        known = cached->second.stamp;
        generation = generation_;
    }
    // `known` holds a value here, so a file whose stamp can no longer be taken counts as changed.
    if (stampOf(path) != known) return false;
    std::lock_guard<std::recursive_mutex> guard(lock_);
    const auto cached = cache_.find(path);
    if (cached == cache_.end() || cached->second.stamp != known) return false;
    cached->second.generation = std::max(cached->second.generation, generation);
    metadata = cached->second.metadata;
    return true;
}

std::optional<TrackMetadata> LocalTrackMetadataProvider::getMetadata(const std::string& path) {
    if (path.empty()) return TrackMetadata();
    for (;;) {
        // Declared before the lock on it, so the mutex outlives `reading` even after the map has
        // dropped its share.
        std::shared_ptr<std::recursive_mutex> loading;
        if (std::optional<TrackMetadata> kept; lookUp(path, kept)) return kept;
        {
            std::lock_guard<std::recursive_mutex> guard(lock_);
            auto& slot = loadLocks_[path];
            if (!slot) slot = std::make_shared<std::recursive_mutex>();
            loading = slot;
        }
        KX_ASSERT(loading, "lockPtr");
        std::unique_lock<std::recursive_mutex> reading(*loading);
        {
            // While this thread waited, the one ahead may have stored its answer and removed the
            // load lock. Going round again finds that answer instead of reading the file twice.
            std::lock_guard<std::recursive_mutex> guard(lock_);
            const auto it = loadLocks_.find(path);
            if (it == loadLocks_.end() || it->second != loading) continue;  // read by another thread
        }
        // Stamp and generation are taken before the read: a change to the file or a call of
        // markAllAsOutdated() during it then leaves the entry due for a check.
        std::optional<FileStamp> stamp = stampOf(path);
        int64_t generation = 0;
        {
            std::lock_guard<std::recursive_mutex> guard(lock_);
            generation = generation_;
        }
        std::optional<TrackMetadata> metadata = doGetMetadata(path);
        std::lock_guard<std::recursive_mutex> guard(lock_);
        cache_[path] = Entry{metadata, std::move(stamp), generation};
        const auto it = loadLocks_.find(path);
        if (it != loadLocks_.end() && it->second == loading) loadLocks_.erase(it);
        return metadata;
    }
}

}  // namespace Music
