#include "common/ClientCommon/Music/LocalTrackMetadataProvider.h"

#include "common/ClientCommon/Util/Assert.h"

namespace Music {

std::optional<TrackMetadata> LocalTrackMetadataProvider::getMetadata(const std::string& path) {
  if (path.empty()) return TrackMetadata();
  for (;;) {
    std::shared_ptr<std::recursive_mutex> loading;
    {
      std::lock_guard<std::recursive_mutex> guard(lock_);
      const auto cached = cache_.find(path);
      if (cached != cache_.end()) return cached->second;
      auto& slot = loadLocks_[path];
      if (!slot) slot = std::make_shared<std::recursive_mutex>();
      loading = slot;
    }
    KX_ASSERT(loading, "lockPtr");
    std::unique_lock<std::recursive_mutex> reading(*loading);
    {
      std::lock_guard<std::recursive_mutex> guard(lock_);
      const auto it = loadLocks_.find(path);
      if (it == loadLocks_.end() || it->second != loading) continue;  // read by another thread
    }
    std::optional<TrackMetadata> metadata = doGetMetadata(path);
    std::lock_guard<std::recursive_mutex> guard(lock_);
    cache_[path] = metadata;
    const auto it = loadLocks_.find(path);
    if (it != loadLocks_.end() && it->second == loading) loadLocks_.erase(it);
    return metadata;
  }
}

}  // namespace Music
