/*
 * Pairs a thumbnail with its identifier as a shared, immutable image, and makes none when the
 * thumbnail is missing.
 */
#include "desktop/Music/Sources/Artwork/KXArtworkImage.h"

std::shared_ptr<const KXArtworkImage> KXArtworkImage::create(std::shared_ptr<const Picture> picture,
                                                             std::string identifier) {
    if (!picture) return nullptr;
    return std::make_shared<const KXArtworkImage>(std::move(picture), std::move(identifier));
}
