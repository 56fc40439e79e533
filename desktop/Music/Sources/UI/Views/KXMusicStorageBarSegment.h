#pragma once
// One laid-out segment of the storage bar: its item, the widths of its
// synced and pending parts, its height and its top-left position in the bar
// (points, origin at the bar's top left). A plain value; any thread.

#include <string>

#include "desktop/Music/Sources/UI/Views/KXMusicStorageBarItem.h"
#include "platform/ui/Drawing.h"

struct KXMusicStorageBarSegmentRect {
    double x = 0, y = 0, width = 0, height = 0;
    bool operator==(const KXMusicStorageBarSegmentRect&) const = default;
    // Left and top edges inside, right and bottom edges outside.
    bool contains(platform::ui::Point point) const {
        return point.x >= x && point.x < x + width && point.y >= y && point.y < y + height;
    }
};

class KXMusicStorageBarSegment {
public:
    KXMusicStorageBarItemPtr barItem;
    double syncedWidth = 0;
    double pendingWidth = 0;
    double height = 0;
    platform::ui::Point position;

    double totalWidth() const { return syncedWidth + pendingWidth; }
    KXMusicStorageBarSegmentRect rect() const { return {position.x, position.y, totalWidth(), height}; }
    // It has an item whose title is not empty.
    bool isHighlightable() const { return barItem && !barItem->itemTitle().empty(); }
    // "(%.6f + %.6f = %.6f)" of the two widths and their sum.
    std::string debugDescription() const;
};
