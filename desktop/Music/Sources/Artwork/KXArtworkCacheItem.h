#pragma once
// What the artwork provider remembers about one track file: whether it
// carries usable artwork and, if so, its thumbnail; and the provider's
// revision when this was learnt. An item of an older revision is stale: it
// is still shown, and read again.
//
// The item does not keep its thumbnail alive: thumbnails are owned by the
// provider's thumbnail cache (and by the sets handed out), so the number of
// thumbnails in memory is bounded by that cache's limit, not by the number
// of files remembered. An item whose thumbnail has gone counts as missing.
//
// Guarantees: immutable; any thread.

#include <cstdint>

#include "desktop/Music/Sources/Artwork/KXArtworkImage.h"

class KXArtworkCacheItem {
public:
    // A null IMAGE_INFO records a file without usable artwork.
    KXArtworkCacheItem(const KXArtworkImagePtr& imageInfo, uint64_t revision)
        : imageInfo_(imageInfo), hasArtwork_(imageInfo != nullptr), revision_(revision) {}

    // The thumbnail; null for a file without usable artwork, or when the
    // thumbnail is no longer held anywhere.
    KXArtworkImagePtr imageInfo() const { return imageInfo_.lock(); }
    bool hasArtwork() const { return hasArtwork_; }
    // The file has artwork whose thumbnail is gone: it must be read again.
    bool isImageGone() const { return hasArtwork_ && imageInfo_.expired(); }
    uint64_t revision() const { return revision_; }

private:
    std::weak_ptr<const KXArtworkImage> imageInfo_;
    bool hasArtwork_ = false;
    uint64_t revision_ = 0;
};
