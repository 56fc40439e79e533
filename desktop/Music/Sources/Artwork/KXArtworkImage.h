#pragma once
// One track picture ready to show: a thumbnail whose longer side is 100
// pixels, and the identifier of the embedded artwork it was made from (the
// MD5 of the artwork's bytes, 32 upper-case hexadecimal digits). Two images
// with equal identifiers show the same picture.
//
// Guarantees: immutable once made; shared between threads and caches
// through std::shared_ptr<const KXArtworkImage>, so any thread may read it.

#include <memory>
#include <string>

#include "platform/ui/ImageView.h"

class KXArtworkImage {
public:
    using Picture = platform::ui::Picture;

    // Null for a null PICTURE.
    static std::shared_ptr<const KXArtworkImage> create(std::shared_ptr<const Picture> picture, std::string identifier);
    KXArtworkImage(std::shared_ptr<const Picture> picture, std::string identifier)
        : image_(std::move(picture)), identifier_(std::move(identifier)) {}

    // The thumbnail (RGBA, for platform::ui::ImageView::setPicture).
    const std::shared_ptr<const Picture>& image() const { return image_; }
    const std::string& identifier() const { return identifier_; }

private:
    std::shared_ptr<const Picture> image_;
    std::string identifier_;
};

using KXArtworkImagePtr = std::shared_ptr<const KXArtworkImage>;
