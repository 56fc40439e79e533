#pragma once
// Track metadata read from local files with FFmpeg: title, artist and album
// from the container's tags (the audio stream's tags for containers that
// keep them there; a later tag of the same name wins), and the duration in
// whole seconds, truncated; 0 when the file does not tell it. Texts are
// UTF-8, each cut to kMaxTextBytes. A file that cannot be opened as audio
// gives no metadata (kept so by the cache). Any thread.

#include <memory>

#include "common/ClientCommon/Music/LocalTrackMetadataProvider.h"

class KXMediaFile;

class KXLocalTrackMetadataProvider : public Music::LocalTrackMetadataProvider {
public:
    static constexpr size_t kMaxTextBytes = 1024;

    static std::shared_ptr<KXLocalTrackMetadataProvider> createPtr();

    // Whole seconds from FFmpeg's duration in microseconds; 0 for an unknown
    // or negative one, and no more than the largest 32-bit count.
    static uint32_t durationSeconds(int64_t microseconds);
    // The metadata of a file already open (what `getMetadata` reads), for a
    // reader that opens the file anyway.
    static Music::TrackMetadata metadataOf(const KXMediaFile& file);

protected:
    std::optional<Music::TrackMetadata> doGetMetadata(const std::string& path) override;
};
