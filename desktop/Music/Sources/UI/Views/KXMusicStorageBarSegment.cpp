/*
 * Formats a segment's two widths and their sum as text, cut off after 127 characters.
 */
#include "desktop/Music/Sources/UI/Views/KXMusicStorageBarSegment.h"

#include <cstdio>

std::string KXMusicStorageBarSegment::debugDescription() const {
    char text[128];
    std::snprintf(text, sizeof text, "(%.6f + %.6f = %.6f)", syncedWidth, pendingWidth, totalWidth());
    return text;
}
