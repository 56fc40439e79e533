#pragma once
// What the artwork provider remembers about one track file: the thumbnail of
// its artwork, or none when the file has no usable artwork (so that it is
// not read again), and the provider's revision when this was learnt. An item
// of an older revision is stale: it is still shown, and read again.
//
// Guarantees: a plain immutable value; any thread.

#include <cstdint>

#include "desktop/Music/Sources/Artwork/KXArtworkImage.h"

class KXArtworkCacheItem {
public:
    KXArtworkCacheItem(KXArtworkImagePtr imageInfo, uint64_t revision)
        : imageInfo_(std::move(imageInfo)), revision_(revision) {}

    // Null: the file carries no usable artwork.
    const KXArtworkImagePtr& imageInfo() const { return imageInfo_; }
    uint64_t revision() const { return revision_; }

private:
    KXArtworkImagePtr imageInfo_;
    uint64_t revision_ = 0;
};
