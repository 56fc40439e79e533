#pragma once
// The metadata of local music files, read at most once per path.
//
// Guarantees:
// - `getMetadata` calls `doGetMetadata` for a path at most once in the
//   provider's life, even when several threads ask for it at the same time:
//   one reads the file, the others wait for it and get the same answer.
//   Different paths are read in parallel.
// - Every answer is kept, an absent one too (a file that gave no metadata
//   is not tried again); nothing is ever refreshed or dropped. Make a new
//   provider for fresh data.
// - The provider lock is never held while a file is read; a path's load
//   lock is taken before the provider lock, never the other way.
// - An empty path answers an empty record at once and is not kept.
// Nothing here throws (`doGetMetadata` must not either).

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "common/ClientCommon/Music/TrackMetadata.h"

namespace Music {

class LocalTrackMetadataProvider {
 public:
  virtual ~LocalTrackMetadataProvider() = default;

  std::optional<TrackMetadata> getMetadata(const std::string& path);

 protected:
  virtual std::optional<TrackMetadata> doGetMetadata(const std::string& path) = 0;

 private:
  std::recursive_mutex lock_;
  std::map<std::string, std::optional<TrackMetadata>> cache_;
  std::map<std::string, std::shared_ptr<std::recursive_mutex>> loadLocks_;
};

}  // namespace Music
