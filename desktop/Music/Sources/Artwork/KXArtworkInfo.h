#pragma once
// The pictures of one playlist row: up to four distinct artwork images, in
// the order they were added, and whether some track file of the playlist
// still has to be read (missing from the provider's cache or stale).
//
// Guarantees: one thread at a time (made on a queue, then handed to the main
// loop); images are shared, never copied. Distinct means distinct
// identifiers: two files with byte-identical artwork give one picture.

#include <memory>
#include <vector>

#include "desktop/Music/Sources/Artwork/KXArtworkImage.h"

class KXUniversalPlaylist;
using KXUniversalPlaylistPtr = std::shared_ptr<const KXUniversalPlaylist>;

class KXArtworkInfo {
public:
    static constexpr unsigned kCapacity = 4;

    explicit KXArtworkInfo(KXUniversalPlaylistPtr playlist) : playlist_(std::move(playlist)) {}

    // The playlist this set was built for (callers compare it by identity).
    const KXUniversalPlaylistPtr& playlist() const { return playlist_; }
    unsigned capacity() const { return kCapacity; }

    // The thumbnails, in the order added.
    std::vector<std::shared_ptr<const platform::ui::Picture>> images() const;
    const std::vector<KXArtworkImagePtr>& artworkImages() const { return images_; }
    bool isFull() const { return images_.size() >= kCapacity; }

    // False, adding nothing, for a null image or one without a picture, when
    // full, or when an image of the same identifier is already held.
    bool addArtworkImage(const KXArtworkImagePtr& image);

    bool isUpdateNeeded() const { return isUpdateNeeded_; }
    void setIsUpdateNeeded(bool needed) { isUpdateNeeded_ = needed; }

private:
    KXUniversalPlaylistPtr playlist_;
    std::vector<KXArtworkImagePtr> images_;
    bool isUpdateNeeded_ = false;
};

using KXArtworkInfoPtr = std::shared_ptr<KXArtworkInfo>;
