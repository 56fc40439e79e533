#pragma once
// Where a music pop-over's window goes and what its outline is, from its
// settings, its content's size, the spot it points at and the monitors. Pure
// functions of their arguments; screen coordinates have their origin at the
// top left.
//
// - Window size: width max(arrow width + 12, content width), height
//   max(arrow height + 12, arrow height + content height).
// - Window x: arrow left, its left edge 6 points in (x = anchor − arrow
//   width / 2 − 6); arrow right, its right edge 6 points in; centred otherwise.
// - The monitor is the first whose frame holds the anchor, else FALLBACK. The
//   anchor's x is kept 5 points inside the monitor's sides, and the window is
//   moved right to 5 points from the left side or left to end 5 points before
//   the right side; y is not adjusted.
// - Above: the window's bottom at the anchor, the content at its top and the
//   arrow below it; below: the window's top at the anchor, the content at its
//   bottom.
// - The outline is the content's frame (right edge at width − 1) with the
//   arrow (tip at the anchor, base clamped to the box's edge) set into its
//   lower edge (above) or upper edge (below); rounded corners have radius 6,
//   both control points on the corner, and the edges beside the arrow never
//   run past its base.

#include <optional>
#include <vector>

#include "desktop/Music/Sources/UI/Views/KXMusicPopoverSettings.h"
#include "platform/ui/Drawing.h"
#include "platform/ui/Window.h"

typedef struct _cairo cairo_t;

struct KXMusicPopoverLayout {
    platform::ui::Rect window;   // on the screen
    platform::ui::Rect content;  // in the window
    double arrowTipX = 0;        // in the window
    double arrowTipY = 0;        // in the window
};

KXMusicPopoverLayout layoutMusicPopover(const KXMusicPopoverSettings& settings, platform::ui::Size content,
                                        platform::ui::Point anchor, platform::ui::Size arrow,
                                        const std::vector<platform::ui::Rect>& monitors,
                                        std::optional<platform::ui::Rect> fallback);

// Adds the outline to CR's path (in window coordinates).
void addMusicPopoverOutline(cairo_t* cr, const KXMusicPopoverLayout& layout, const KXMusicPopoverSettings& settings,
                            platform::ui::Size arrow);

// Fills the outline with the background colour and strokes the border (1
// point, no anti-aliasing) when there is one.
void drawMusicPopoverBackground(cairo_t* cr, const KXMusicPopoverLayout& layout, const KXMusicPopoverSettings& settings,
                                platform::ui::Size arrow);
