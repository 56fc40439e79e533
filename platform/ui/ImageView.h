#pragma once
// A view that shows one picture, given as encoded bytes (PNG, JPEG, … as read
// from a file or a track's artwork) or as decoded pixels, scaled to fit: the
// whole picture, its proportions kept, centred, never larger than the view
// unless scalesUp is on. Corners may be rounded.
//
// Guarantees:
// - Main thread only.
// - Encoded bytes are untrusted: setImageData() answers false for bytes that
//   are not a picture, are larger than kMaxEncodedBytes, or decode to more
//   than kMaxPixels pixels; the view then shows nothing. Nothing throws.
// - A Picture whose pixel buffer does not match its size is refused the same way.
// - fittedRect() is where the picture lies in a view of a given size, the same
//   in both back ends.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/ui/Drawing.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace platform::ui {

// Decoded pixels: width × height, 4 bytes a pixel, R G B A, not premultiplied.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
    bool valid() const {
        return width > 0 && height > 0 && rgba.size() == static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
    }
};

// The frame a WIDTH×HEIGHT picture takes in a view of VIEW: proportions kept,
// centred, never scaled up unless SCALE_UP.
Rect fittedRect(int width, int height, Size view, bool scaleUp);

class ImageView : public View {
public:
    static constexpr size_t kMaxEncodedBytes = 32 * 1024 * 1024;
    static constexpr size_t kMaxPixels = 64 * 1024 * 1024;

    virtual bool setImageData(const std::vector<uint8_t>& encoded) = 0;
    virtual bool setPicture(const Picture& picture) = 0;
    virtual void clear() = 0;
    virtual bool hasImage() const = 0;
    // The picture's own size in pixels ({0, 0} without one).
    virtual Size imageSize() const = 0;
    virtual void setScalesUp(bool scalesUp) = 0;
    virtual bool scalesUp() const = 0;
    // 0 for square corners.
    virtual void setCornerRadius(double radius) = 0;
    virtual double cornerRadius() const = 0;
    virtual void setHidden(bool hidden) = 0;
    virtual bool isHidden() const = 0;
};

}  // namespace platform::ui
