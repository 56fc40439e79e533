#include "common/ClientCommon/Music/TrackReaderProvider.h"

#include "common/ClientCommon/Util/Assert.h"

namespace Music {

TrackReaderProvider::TrackReaderProvider() : stub_(std::make_shared<StubReader>()) {}

TrackReaderProvider::ReaderPtr TrackReaderProvider::lookUpLocked(const std::string& path, bool& fresh) {
    const auto it = cache_.find(path);
    if (it == cache_.end()) {
        fresh = false;
        return nullptr;
    }
    fresh = it->second.entity && it->second.generation >= generation_;
    return it->second.entity;
}

TrackReaderProvider::ReaderPtr TrackReaderProvider::getCachedReader(const std::string& path, CacheState* state) {
    bool fresh = true;
    ReaderPtr reader;
    if (path.empty() || !isValidFilePath(path)) {
        reader = stub_;
    } else {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        reader = lookUpLocked(path, fresh);
    }
    if (state) state->fresh = fresh;
    return reader;
}

TrackReaderProvider::ReaderPtr TrackReaderProvider::updateReader(const std::string& path) {
    if (path.empty() || !isValidFilePath(path)) return stub_;
    if (ReaderPtr kept = revalidate(path)) return kept;
    for (;;) {
        std::shared_ptr<std::recursive_mutex> creation;
        {
            std::lock_guard<std::recursive_mutex> guard(lock_);
            bool fresh = false;
            ReaderPtr cached = lookUpLocked(path, fresh);
            if (fresh) return cached;
            auto& slot = creationLocks_[path];
            if (!slot) slot = std::make_shared<std::recursive_mutex>();
            creation = slot;
        }
        KX_ASSERT(creation, "lockPtr");
        std::unique_lock<std::recursive_mutex> creating(*creation);
        int64_t generation = 0;
        {
            std::lock_guard<std::recursive_mutex> guard(lock_);
            const auto it = creationLocks_.find(path);
            if (it == creationLocks_.end() || it->second != creation) continue;  // finished elsewhere
            generation = generation_;
        }
        const std::optional<FileStamp> stamp = stampOf(path);
        ReaderPtr reader = createReader(path);
        if (!reader) reader = stub_;
        std::lock_guard<std::recursive_mutex> guard(lock_);
        auto& entry = cache_[path];
        if (entry.entity && entry.generation > generation) {
            reader = entry.entity;
        } else {
            // A path that still names the same nothing keeps its reader: nothing was read.
            const auto problem = reader->fileProblem();
            if (entry.entity && problem && entry.entity->fileProblem() == problem) reader = entry.entity;
            entry.entity = reader;
            entry.generation = generation;
            if (stamp)
                stamps_[path] = *stamp;
            else
                stamps_.erase(path);
        }
        const auto it = creationLocks_.find(path);
        if (it != creationLocks_.end() && it->second == creation) creationLocks_.erase(it);
        return reader;
    }
}

TrackReaderProvider::ReaderPtr TrackReaderProvider::revalidate(const std::string& path) {
    std::optional<FileStamp> known;
    int64_t generation = 0;
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        bool fresh = false;
        if (ReaderPtr cached = lookUpLocked(path, fresh); fresh) return cached;
        const auto stamp = stamps_.find(path);
        const auto entry = cache_.find(path);
        if (stamp == stamps_.end() || entry == cache_.end() || !entry->second.entity) return nullptr;
        known = stamp->second;
        generation = generation_;
    }
    if (stampOf(path) != known) return nullptr;
    std::lock_guard<std::recursive_mutex> guard(lock_);
    const auto entry = cache_.find(path);
    const auto stamp = stamps_.find(path);
    if (entry == cache_.end() || !entry->second.entity || stamp == stamps_.end() || stamp->second != known)
        return nullptr;
    if (entry->second.generation < generation) entry->second.generation = generation;
    return entry->second.entity;
}

void TrackReaderProvider::revalidate(const std::vector<std::string>& paths) {
    int64_t generation = 0;
    revalidateFiles(
        lock_, paths,
        [&](const std::string& path) -> std::optional<FileStamp> {
            generation = generation_;
            const auto entry = cache_.find(path);
            const auto stamp = stamps_.find(path);
            if (entry == cache_.end() || !entry->second.entity || entry->second.generation >= generation ||
                stamp == stamps_.end())
                return std::nullopt;
            return stamp->second;
        },
        [&](const std::string& path) { return stampOf(path); },
        [&](const std::string& path, const FileStamp& known) {
            const auto entry = cache_.find(path);
            const auto stamp = stamps_.find(path);
            if (entry != cache_.end() && entry->second.entity && stamp != stamps_.end() && stamp->second == known &&
                entry->second.generation < generation)
                entry->second.generation = generation;
        });
}

void TrackReaderProvider::markAllAsOutdated() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    ++generation_;
}

void TrackReaderProvider::removeOutdatedReaders() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    for (auto it = cache_.begin(); it != cache_.end();) {
        if (it->second.generation < generation_) {
            stamps_.erase(it->first);
            it = cache_.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace Music
