#include "platform/headless/HeadlessDrawingView.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/base/MainThreadChecker.h"

namespace platform::ui::headless {

std::vector<uint32_t> HeadlessDrawingView::render(Size size) {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessDrawingView");
    return renderWithCairo(size, [&](cairo_t* cr, Size drawn) {
        if (delegate_) delegate_->drawingViewDraw(*this, cr, drawn);
    });
}

std::vector<uint32_t> renderWithCairo(Size size, const std::function<void(cairo_t*, Size)>& draw) {
    const int w = std::clamp(static_cast<int>(std::lround(size.width)), 0, 8192);
    const int h = std::clamp(static_cast<int>(std::lround(size.height)), 0, 8192);
    std::vector<uint32_t> pixels(static_cast<size_t>(w) * h);
    if (w == 0 || h == 0) return pixels;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(surface);
    draw(cr, {static_cast<double>(w), static_cast<double>(h)});
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < h; ++y)
        std::memcpy(&pixels[static_cast<size_t>(y) * w], data + static_cast<size_t>(y) * stride, w * 4u);
    cairo_surface_destroy(surface);
    return pixels;
}

bool HeadlessDrawingView::mouseEnter(Point point) {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessDrawingView");
    if (hidden_ || !tracksMouse_ || inside_) return false;
    const auto keep = shared_from_this();
    inside_ = true;
    if (delegate_) delegate_->drawingViewMouseEntered(*this, point);
    return true;
}

bool HeadlessDrawingView::mouseMove(Point point) {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessDrawingView");
    if (hidden_ || !tracksMouse_ || !inside_) return false;
    const auto keep = shared_from_this();
    if (delegate_) delegate_->drawingViewMouseMoved(*this, point);
    return true;
}

bool HeadlessDrawingView::mouseExit() {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessDrawingView");
    if (!tracksMouse_ || !inside_) return false;
    const auto keep = shared_from_this();
    inside_ = false;
    if (delegate_) delegate_->drawingViewMouseExited(*this);
    return true;
}

bool HeadlessDrawingView::mouseDown(Point point) {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessDrawingView");
    if (hidden_ || !tracksMouse_) return false;
    const auto keep = shared_from_this();
    if (delegate_) delegate_->drawingViewMouseDown(*this, point);
    return true;
}

}  // namespace platform::ui::headless
