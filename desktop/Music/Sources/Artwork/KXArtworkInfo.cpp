/*
 * Gathers the distinct images of one row and hands out their thumbnails.
 */
#include "desktop/Music/Sources/Artwork/KXArtworkInfo.h"

std::vector<std::shared_ptr<const platform::ui::Picture>> KXArtworkInfo::images() const {
    std::vector<std::shared_ptr<const platform::ui::Picture>> out;
    out.reserve(images_.size());
    for (const auto& image : images_) out.push_back(image->image());
    return out;
}

bool KXArtworkInfo::addArtworkImage(const KXArtworkImagePtr& image) {
    // The picture is checked too, since the public constructor of an image accepts a null one and
    // images() passes it on unchecked.
    if (!image || !image->image() || isFull()) return false;
    for (const auto& held : images_)
        if (held->identifier() == image->identifier()) return false;
    images_.push_back(image);
    return true;
}
