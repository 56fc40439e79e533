#include "platform/headless/HeadlessImageView.h"

#include <cstring>

#include "platform/base/MainThreadChecker.h"

namespace platform::ui::headless {

namespace {
bool startsWith(const std::vector<uint8_t>& bytes, const char* magic, size_t length, size_t at = 0) {
    return bytes.size() >= at + length && std::memcmp(bytes.data() + at, magic, length) == 0;
}

uint32_t bigEndian(const std::vector<uint8_t>& bytes, size_t at) {
    return (uint32_t{bytes[at]} << 24) | (uint32_t{bytes[at + 1]} << 16) | (uint32_t{bytes[at + 2]} << 8) |
           bytes[at + 3];
}
}  // namespace

bool HeadlessImageView::setImageData(const std::vector<uint8_t>& encoded) {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessImageView");
    clear();
    if (encoded.size() > kMaxEncodedBytes) return false;
    if (startsWith(encoded, "\x89PNG\r\n\x1a\n", 8)) {
        if (encoded.size() < 24) return false;
        const uint32_t w = bigEndian(encoded, 16), h = bigEndian(encoded, 20);
        if (w == 0 || h == 0 || w > kMaxPixels || h > kMaxPixels || uint64_t{w} * h > kMaxPixels) return false;
        size_ = {static_cast<double>(w), static_cast<double>(h)};
    } else if (!startsWith(encoded, "\xff\xd8\xff", 3) && !startsWith(encoded, "GIF8", 4) &&
               !(startsWith(encoded, "RIFF", 4) && startsWith(encoded, "WEBP", 4, 8))) {
        return false;
    }
    hasImage_ = true;
    return true;
}

bool HeadlessImageView::setPicture(const Picture& picture) {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessImageView");
    clear();
    if (!picture.valid() || static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height) > kMaxPixels)
        return false;
    size_ = {static_cast<double>(picture.width), static_cast<double>(picture.height)};
    hasImage_ = true;
    return true;
}

void HeadlessImageView::clear() {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessImageView");
    hasImage_ = false;
    size_ = {};
}

Rect HeadlessImageView::drawnRect(Size view) const {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessImageView");
    return fittedRect(static_cast<int>(size_.width), static_cast<int>(size_.height), view, scalesUp_);
}

}  // namespace platform::ui::headless
