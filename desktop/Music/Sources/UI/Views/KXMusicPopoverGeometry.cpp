/*
 * Placing and drawing are separate stages: layoutMusicPopover() turns the settings, sizes and
 * anchor into a layout, and the other functions draw from it. The window frame is in screen
 * coordinates, the content frame and arrow tip are relative to the window. Drawing reads the
 * orientation and arrow size again, so both must be those the layout was made with.
 */
#include "desktop/Music/Sources/UI/Views/KXMusicPopoverGeometry.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

using platform::ui::Point;
using platform::ui::Rect;
using platform::ui::Size;

namespace {
constexpr double kInset = 6, kScreenMargin = 5, kRadius = 6;

// The right and lower edges are outside: where two monitors meet at x = 1920, an anchor there
// belongs to the right one.
bool holds(const Rect& frame, Point p) {
    return p.x >= frame.x && p.x < frame.x + frame.width && p.y >= frame.y && p.y < frame.y + frame.height;
}

// Bends from the current point, so the path must already have reached the near end of the corner.
void corner(cairo_t* cr, double cornerX, double cornerY, double toX, double toY) {
    cairo_curve_to(cr, cornerX, cornerY, cornerX, cornerY, toX, toY);
}
}  // namespace

KXMusicPopoverLayout layoutMusicPopover(const KXMusicPopoverSettings& settings, Size content, Point anchor, Size arrow,
                                        const std::vector<Rect>& monitors, std::optional<Rect> fallback) {
    const double width = std::max(arrow.width + 12, content.width);
    const double height = std::max(arrow.height + 12, arrow.height + content.height);
    double x = anchor.x - width / 2;
    // Anchor 100 and an arrow 20 wide give x = 100 - 10 - 6 = 84, so the tip is 16 from the
    // window's left edge.
    if (settings.arrowPosition == KXMusicPopoverArrowPositionLeft) x = anchor.x - arrow.width / 2 - kInset;
    if (settings.arrowPosition == KXMusicPopoverArrowPositionRight) x = anchor.x + arrow.width / 2 + kInset - width;

    std::optional<Rect> screen = fallback;
    for (const auto& monitor : monitors)
        if (holds(monitor, anchor)) {
            screen = monitor;
            break;
        }
    if (screen) {
        const double left = screen->x + kScreenMargin, right = screen->x + screen->width - kScreenMargin;
        // std::clamp needs ordered bounds; max() keeps them so on a monitor less than 10 wide.
        anchor.x = std::clamp(anchor.x, left, std::max(left, right));
        // Moving the box leaves the anchor alone: with a monitor from 0 to 1920, anchor 1880 and
        // width 200, x goes from 1780 to 1715 and the tip lands at 165 instead of 100.
        if (x < left)
            x = left;
        else if (x + width > right)
            x = right - width;
    }

    KXMusicPopoverLayout layout;
    const bool above = settings.orientation == KXMusicPopoverOrientationAbove;
    const double y = above ? anchor.y - height : anchor.y;
    layout.window = {static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)),
                     static_cast<int>(std::lround(width)), static_cast<int>(std::lround(height))};
    const int contentHeight = static_cast<int>(std::lround(content.height));
    // Content 50 high and an arrow 10 high make a window 60 high: the content starts at 0 (above)
    // or 10 (below), and the tip falls at 60 or 0.
    const int contentY = above ? layout.window.height - static_cast<int>(arrow.height) - contentHeight
                               : layout.window.height - contentHeight;
    layout.content = {0, contentY, layout.window.width, contentHeight};
    // Measured from the rounded window x, so rounding the frame does not shift the tip off the
    // anchor.
    layout.arrowTipX = anchor.x - layout.window.x;
    layout.arrowTipY =
        above ? layout.content.y + layout.content.height + arrow.height : layout.content.y - arrow.height;
    return layout;
}

void addMusicPopoverOutline(cairo_t* cr, const KXMusicPopoverLayout& layout, const KXMusicPopoverSettings& settings,
                            Size arrow) {
    const double left = layout.content.x, right = layout.content.x + layout.content.width - 1;
    const double top = layout.content.y, bottom = layout.content.y + layout.content.height;
    const double r = settings.roundConners ? kRadius : 0;
    const double tip = layout.arrowTipX;
    const double baseLeft = std::max(left, tip - arrow.width / 2), baseRight = std::min(right, tip + arrow.width / 2);
    const bool arrowUp = settings.orientation == KXMusicPopoverOrientationBelow;

    cairo_new_sub_path(cr);
    cairo_move_to(cr, left, top + r);
    // Upper edge, left to right.
    if (arrowUp) {
        // An arrow close to the side shortens the corner: with the tip at 12 and an arrow 20 wide
        // the base starts at 2, so the curve ends at 2 instead of 6 and the edge does not double
        // back.
        corner(cr, left, top, std::min(left + r, baseLeft), top);
        cairo_line_to(cr, baseLeft, top);
        cairo_line_to(cr, tip, layout.arrowTipY);
        cairo_line_to(cr, baseRight, top);
        cairo_line_to(cr, std::max(right - r, baseRight), top);
    } else {
        corner(cr, left, top, left + r, top);
        cairo_line_to(cr, right - r, top);
    }
    corner(cr, right, top, right, top + r);
    cairo_line_to(cr, right, bottom - r);
    // Lower edge, right to left.
    if (!arrowUp) {
        corner(cr, right, bottom, std::max(right - r, baseRight), bottom);
        cairo_line_to(cr, baseRight, bottom);
        cairo_line_to(cr, tip, layout.arrowTipY);
        cairo_line_to(cr, baseLeft, bottom);
        cairo_line_to(cr, std::min(left + r, baseLeft), bottom);
    } else {
        corner(cr, right, bottom, right - r, bottom);
        cairo_line_to(cr, left + r, bottom);
    }
    // Ends above the corner; closing the path then draws the left side.
    corner(cr, left, bottom, left, bottom - r);
    cairo_close_path(cr);
}

void drawMusicPopoverBackground(cairo_t* cr, const KXMusicPopoverLayout& layout, const KXMusicPopoverSettings& settings,
                                Size arrow) {
    cairo_save(cr);
    addMusicPopoverOutline(cr, layout, settings, arrow);
    const auto& fill = settings.backgroundColor;
    cairo_set_source_rgba(cr, fill.red, fill.green, fill.blue, fill.alpha);
    // The border needs the path again after the fill, hence the preserving call, and is painted
    // second to lie on top.
    if (settings.borderColor) {
        cairo_fill_preserve(cr);
        const auto& border = *settings.borderColor;
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
        cairo_set_line_width(cr, 1);
        cairo_set_source_rgba(cr, border.red, border.green, border.blue, border.alpha);
        cairo_stroke(cr);
    } else {
        cairo_fill(cr);
    }
    cairo_restore(cr);
}
