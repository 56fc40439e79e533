/*
 * Draws a row's artwork by computing its layout afresh on each paint. setImages() stores the
 * shared pictures and asks the drawing view for a repaint; that view calls back through its
 * delegate into draw(), which gets one frame per tile from tileFrames(). Each picture is then
 * turned into a temporary cairo surface, scaled into the place fittedFrame() gives it, and the
 * surface is freed again, so no converted pixels are kept between paints.
 */
#include "desktop/Music/Sources/UI/Views/KXPlaylistImageView.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "platform/ui/Backend.h"
#include "platform/base/MainThreadChecker.h"

namespace {

// PICTURE as a cairo image (premultiplied ARGB); null for an invalid one.
cairo_surface_t* surfaceOf(const platform::ui::Picture& picture) {
    if (!picture.valid()) return nullptr;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, picture.width, picture.height);
    // On failure cairo returns an error surface rather than null, so the status has to be tested,
    // and the surface destroyed all the same.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    // Cairo chooses the row length in bytes, so output rows step by stride while the input rows
    // are packed at width * 4.
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < picture.height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * stride);
        const uint8_t* in = &picture.rgba[static_cast<size_t>(y) * picture.width * 4];
        for (int x = 0; x < picture.width; ++x, in += 4) {
            const uint32_t a = in[3];
            // Adding 127 rounds the division to nearest: colour 200 at alpha 128 gives 25727 / 255
            // = 100. The result cannot exceed alpha, which premultiplied ARGB requires.
            auto premultiply = [a](uint32_t c) { return (c * a + 127) / 255; };
            row[x] = (a << 24) | (premultiply(in[0]) << 16) | (premultiply(in[1]) << 8) | premultiply(in[2]);
        }
    }
    // Cairo must be told that the pixels were written directly, just as the flush above had to
    // come before the writing.
    cairo_surface_mark_dirty(surface);
    return surface;
}

void drawPicture(cairo_t* cr, const platform::ui::Picture& picture, const KXImageFrame& frame) {
    cairo_surface_t* surface = surfaceOf(picture);
    if (!surface) return;
    const KXImageFrame fitted = KXPlaylistImageView::fittedFrame(picture.width, picture.height, frame);
    cairo_save(cr);
    cairo_rectangle(cr, fitted.x, fitted.y, fitted.width, fitted.height);
    cairo_clip(cr);
    // Translate comes before scale so that the offset stays in view units. A 200 x 100 picture in
    // a 60 x 60 frame is scaled by 0.3 both ways and starts 15 below the frame's top. The save and
    // restore keep this clip and transform from reaching the next tile.
    cairo_translate(cr, fitted.x, fitted.y);
    cairo_scale(cr, fitted.width / picture.width, fitted.height / picture.height);
    cairo_set_source_surface(cr, surface, 0, 0);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_paint_with_alpha(cr, 1.0);
    cairo_restore(cr);
    cairo_surface_destroy(surface);
}

}  // namespace

std::shared_ptr<KXPlaylistImageView> KXPlaylistImageView::create() {
    VELMORA_ASSERT_MAIN_THREAD("KXPlaylistImageView");
    return std::shared_ptr<KXPlaylistImageView>(new KXPlaylistImageView());
}

KXPlaylistImageView::KXPlaylistImageView() : view_(platform::ui::Backend::current().createDrawingView()) {
    view_->setDelegate(this);
}

// The drawing view is handed out as a shared pointer and may outlive this object, so its raw
// delegate pointer is cleared here.
KXPlaylistImageView::~KXPlaylistImageView() { view_->setDelegate(nullptr); }

void KXPlaylistImageView::setImages(std::vector<PicturePtr> images) {
    VELMORA_ASSERT_MAIN_THREAD("KXPlaylistImageView");
    // This compares pointers, not pixels: an equal-looking picture held in another object still
    // causes a redraw.
    if (images == images_) return;
    images_ = std::move(images);
    view_->setNeedsDisplay();
}

std::vector<KXImageFrame> KXPlaylistImageView::tileFrames(platform::ui::Size size, size_t count) {
    VELMORA_ASSERT_MAIN_THREAD("KXPlaylistImageView");
    const double side = std::max(0.0, std::min(size.width, size.height));
    const double left = (size.width - side) / 2, top = (size.height - side) / 2;
    if (count == 0) return {};
    if (count < 4) return {{left, top, side, side}};
    // Rounding down keeps tiles on whole sizes. For a 65 x 65 view the tile is 32, the lower row
    // starts at 33 and the upper at 1, leaving one unit free at the top and right.
    const double tile = std::floor(side / 2);
    const double bottom = top + side - tile;  // the square's lower row of tiles
    return {{left, bottom, tile, tile},
            {left + tile, bottom, tile, tile},
            {left, bottom - tile, tile, tile},
            {left + tile, bottom - tile, tile, tile}};
}

KXImageFrame KXPlaylistImageView::fittedFrame(int width, int height, const KXImageFrame& frame) {
    VELMORA_ASSERT_MAIN_THREAD("KXPlaylistImageView");
    if (width <= 0 || height <= 0 || width == height) return frame;
    // Proportions hold only for a square frame, which is the kind tileFrames() returns. A 300 x
    // 200 picture in a 60 x 60 frame becomes 60 x 40, moved down by 10.
    const double longer = std::max(width, height);
    const double w = width * frame.width / longer, h = height * frame.height / longer;
    return {frame.x + (frame.width - w) / 2, frame.y + (frame.height - h) / 2, w, h};
}

void KXPlaylistImageView::draw(cairo_t* cr, platform::ui::Size size) const {
    VELMORA_ASSERT_MAIN_THREAD("KXPlaylistImageView");
    const auto frames = tileFrames(size, images_.size());
    // There are 0, 1 or 4 frames and never more than there are pictures, so the index stays in
    // range. A null picture leaves its tile undrawn.
    for (size_t i = 0; i < frames.size(); ++i)
        if (images_[i]) drawPicture(cr, *images_[i], frames[i]);
}
