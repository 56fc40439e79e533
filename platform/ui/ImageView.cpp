/*
 * Scales by the tighter of the two side ratios, so the whole picture fits, then centres the
 * rounded result.
 */
#include "platform/ui/ImageView.h"

#include <algorithm>
#include <cmath>

#include "platform/base/MainThreadChecker.h"

namespace platform::ui {

Rect fittedRect(int width, int height, Size view, bool scaleUp) {
    VELMORA_ASSERT_MAIN_THREAD("ImageView");
    if (width <= 0 || height <= 0 || view.width <= 0 || view.height <= 0) return {};
    double scale = std::min(view.width / width, view.height / height);
    if (!scaleUp) scale = std::min(scale, 1.0);
    // Rounding could give 0 for a thin picture: 1000×1 in 100×100 scales by 0.1, and its height
    // stays 1.
    const int w = std::max(1, static_cast<int>(std::lround(width * scale)));
    const int h = std::max(1, static_cast<int>(std::lround(height * scale)));
    return {static_cast<int>(std::lround((view.width - w) / 2)), static_cast<int>(std::lround((view.height - h) / 2)),
            w, h};
}

}  // namespace platform::ui
