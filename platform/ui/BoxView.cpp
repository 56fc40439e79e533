/*
 * Computes the frames in two passes: the first adds up what the gaps and fixed views take, the
 * second walks along the box and places the views one after another.
 */
#include "platform/ui/BoxView.h"

#include <algorithm>

#include "platform/base/MainThreadChecker.h"

namespace platform::ui {

std::vector<Rect> boxFrames(BoxOrientation orientation, int spacing, int padding, const std::vector<BoxItem>& items,
                            Size size) {
    VELMORA_ASSERT_MAIN_THREAD("BoxView");
    const bool horizontal = orientation == BoxOrientation::Horizontal;
    const int along = static_cast<int>(horizontal ? size.width : size.height) - 2 * padding;
    const int across = std::max(0, static_cast<int>(horizontal ? size.height : size.width) - 2 * padding);
    int fixed = items.empty() ? 0 : spacing * static_cast<int>(items.size() - 1);
    int expanding = 0;
    for (const auto& item : items) {
        if (item.length)
            fixed += std::max(0, *item.length);
        else
            ++expanding;
    }
    // Padding and fixed lengths can exceed the box; clamping then gives expanding views 0 instead
    // of a negative length.
    const int left = std::max(0, along - fixed);
    std::vector<Rect> frames;
    int at = padding, shared = 0;
    for (const auto& item : items) {
        int length = item.length ? std::max(0, *item.length) : 0;
        if (!item.length) {
            // The last expanding view takes the rounding's remainder.
            ++shared;
            // With 100 left and three expanding views the lengths are 33, 33 and 34, so no point
            // is lost.
            length = shared == expanding ? left - (left / expanding) * (expanding - 1) : left / expanding;
        }
        frames.push_back(horizontal ? Rect{at, padding, length, across} : Rect{padding, at, across, length});
        at += length + spacing;
    }
    return frames;
}

}  // namespace platform::ui
