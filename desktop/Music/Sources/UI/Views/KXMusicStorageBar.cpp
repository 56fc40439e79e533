/*
 * Draws items as segments of a capsule-shaped bar and shows a pop-over for the highlightable
 * segment under the mouse. Changes to the items, total or size mark the segments as outdated, and
 * they are rebuilt when next drawn or looked up. Mouse positions become a segment index, a changed
 * index updates the pop-over, and a pop-over that detaches clears the index again. Because these
 * calls re-enter one another, state is stored before the call that may come back.
 */
#include "desktop/Music/Sources/UI/Views/KXMusicStorageBar.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "desktop/Music/Sources/UI/Views/KXMusicControls.h"
#include "desktop/Music/Sources/UI/Views/KXPlaylistInfoPopoverViewController.h"
#include "desktop/Utils/KXColorUtils.h"
#include "desktop/Utils/KXNumberFormatterUtils.h"
#include "platform/base/EventLoop.h"
#include "platform/base/MainThreadChecker.h"
#include "platform/session/Localization.h"
#include "platform/ui/Backend.h"

namespace {

// What the bar shows, for a screen reader: each item's title and
// description, then the free space of TOTALSIZE.
std::string spokenDescriptionOf(const std::vector<KXMusicStorageBarItemPtr>& items, double totalSize) {
    std::string text;
    double used = 0;
    for (const auto& item : items) {
        if (!item) continue;
        // Added before the title is checked, so an item without a title is not spoken but still
        // reduces the free space.
        used += item->totalSize();
        if (item->itemTitle().empty()) continue;
        text += item->itemTitle();
        if (!item->itemDescription().empty()) text += ": " + item->itemDescription();
        text += "; ";
    }
    // Items may add up to more than the total; the result is held at 0 because converting a
    // negative double to an unsigned integer is undefined.
    const auto free = static_cast<uint64_t>(std::max(0.0, totalSize - used));
    return text + platform::localized("Free") + ": " + KXNumberFormatterUtils::formattedTextForDataSize(free);
}

using platform::ui::Color;
using platform::ui::Point;
using platform::ui::Size;

void setColor(cairo_t* cr, const Color& color) {
    cairo_set_source_rgba(cr, color.red, color.green, color.blue, color.alpha);
}

void fillRect(cairo_t* cr, double x, double y, double width, double height, const Color& color) {
    if (width <= 0 || height <= 0) return;
    setColor(cr, color);
    cairo_rectangle(cr, x, y, width, height);
    cairo_fill(cr);
}

// A rounded rectangle over SIZE whose corner radii are half its height.
void clipToCapsule(cairo_t* cr, Size size) {
    // Limited by the width too: a bar 10 wide and 20 high gets radius 5, so the arcs do not
    // overlap.
    const double radius = std::min(size.height / 2, size.width / 2);
    // cairo_arc() joins onto an existing current point with a line, so any leftover path is
    // dropped first.
    cairo_new_path(cr);
    cairo_arc(cr, size.width - radius, radius, radius, -M_PI / 2, 0);
    cairo_arc(cr, size.width - radius, size.height - radius, radius, 0, M_PI / 2);
    cairo_arc(cr, radius, size.height - radius, radius, M_PI / 2, M_PI);
    cairo_arc(cr, radius, radius, radius, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
    // Narrows the clip until the caller restores the cairo state.
    cairo_clip(cr);
}

// Half the gap a segment of WIDTH leaves on each side for its separators.
double halfGap(double width) {
    // Both sides together take at most half a segment: 1 + 1 of a width of 4, 0.75 + 0.75 of a
    // width of 3. At a width of 1 or less nothing is taken, so that thin segments stay visible.
    if (width >= 4) return 1;
    if (width > 1) return width / 4;
    return 0;
}

}  // namespace

std::shared_ptr<KXMusicStorageBar> KXMusicStorageBar::create() {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicStorageBar");
    // The bar has to be owned by a shared_ptr: attaching the pop-over uses shared_from_this() and
    // a mouse press uses weak_from_this().
    return std::shared_ptr<KXMusicStorageBar>(new KXMusicStorageBar());
}

KXMusicStorageBar::KXMusicStorageBar() : view_(platform::ui::Backend::current().createDrawingView()) {
    view_->setDelegate(this);
    view_->setTracksMouse(true);
    markForLayout();
}

KXMusicStorageBar::~KXMusicStorageBar() {
    view_->setDelegate(nullptr);
    // With the delegate cleared first, detaching cannot call popoverDidDetachFromView() on a bar
    // that is being destroyed.
    if (popover_) {
        popover_->setDelegate(nullptr);
        popover_->detach();
    }
}

void KXMusicStorageBar::setItems(std::vector<KXMusicStorageBarItemPtr> items) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicStorageBar");
    if (items == items_) return;
    items_ = std::move(items);
    markForLayout();
}

void KXMusicStorageBar::setTotalSize(double totalSize) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicStorageBar");
    // Written as a test for > 0 so that NaN becomes 0 as well; a stored NaN would never equal
    // itself and would force a new layout on each call.
    const double clamped = totalSize > 0 ? totalSize : 0;
    if (clamped == totalSize_) return;
    totalSize_ = clamped;
    markForLayout();
}

void KXMusicStorageBar::setBarFrame(const platform::ui::Rect& frame) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicStorageBar");
    const auto old = this->frame();
    setFrame(frame);
    // Segments are in the bar's own coordinates, so moving the bar without resizing it leaves them
    // valid.
    if (old.width != frame.width || old.height != frame.height) markForLayout();
}

void KXMusicStorageBar::markForLayout() {
    // Only flags the segments; segments_ keeps its old contents until updateSegmentsIfNeeded()
    // runs. The spoken text depends on the items and total alone and is renewed at once.
    isSegmentsUpdateNeeded_ = true;
    view_->setNeedsDisplay();
    setAccessibility(spokenAs(platform::ui::AccessibleRole::DrawingArea, platform::localized("Watch storage"),
                              spokenDescriptionOf(items_, totalSize_)));
}

Size KXMusicStorageBar::barSize() const {
    return {static_cast<double>(frame().width), static_cast<double>(frame().height)};
}

const KXMusicStorageBar::Segments& KXMusicStorageBar::segments() {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicStorageBar");
    updateSegmentsIfNeeded();
    return segments_;
}

const KXMusicStorageBarSegment* KXMusicStorageBar::highlightedSegment() const {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicStorageBar");
    // Does not rebuild outdated segments, which lets updatePopover() use it in the middle of a
    // rebuild. The pointer returned is good until segments_ is next replaced.
    if (highlightedIndex_ < 0 || highlightedIndex_ >= static_cast<int>(segments_.size())) return nullptr;
    return &segments_[highlightedIndex_];
}

KXMusicStorageBar::Segments KXMusicStorageBar::segmentsForItems(const std::vector<KXMusicStorageBarItemPtr>& items,
                                                                double totalSize, Size size) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicStorageBar");
    Segments segments;
    // The negated comparisons also reject NaN, and a total of 0 never reaches the division below.
    if (!(size.width > 0) || items.empty() || !(totalSize > 0)) return segments;
    double x = 0;
    for (const auto& item : items) {
        if (!item) continue;
        KXMusicStorageBarSegment segment;
        segment.barItem = item;
        // An item of 250 in a total of 1000 on a bar 200 wide gets 50.
        const double width = item->totalSize() / totalSize * size.width;
        if (item->pendingSize() > 0) {
            // The border between synced and pending is put on a whole coordinate of the bar: with
            // x = 0 and a synced width of 24.6 it falls at 25. The clamp keeps it inside the
            // segment. Nothing synced is handled apart, as rounding x = 10.6 up to 11 would
            // otherwise show a synced sliver of 0.4.
            const double syncedEdge = std::round(item->syncedSize() / totalSize * size.width + x);
            segment.syncedWidth = item->syncedSize() > 0 ? std::clamp(syncedEdge, x, x + width) - x : 0;
            segment.pendingWidth = width - segment.syncedWidth;
        } else {
            segment.syncedWidth = width;
        }
        segment.height = size.height;
        segment.position = {x, 0};
        x += segment.totalWidth();
        segments.push_back(std::move(segment));
    }
    return segments;
}

std::vector<KXMusicStorageBarSegmentRect> KXMusicStorageBar::separatorRects(const Segments& segments) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicStorageBar");
    std::vector<KXMusicStorageBarSegmentRect> rects;
    // The gap being built: each pass finishes the one opened by the segment before, then opens
    // another at its own right end. The last one opened is not added, so there is no separator
    // before the free space.
    double start = 0, width = 0;
    for (size_t i = 0; i < segments.size(); ++i) {
        const auto& segment = segments[i];
        const double w = segment.totalWidth();
        if (i > 0) {
            // With segments 50.4 and 30 wide, the first opens a gap at round(49.4) = 49 with width
            // 1.4. The second widens it to 2.4, and rounding its end to 51 leaves a gap from 49 to
            // 51.
            width += halfGap(w);
            const double roundedEdge = std::round(start + width);
            if (w >= 4 && roundedEdge > segment.position.x) width = roundedEdge - start;
            width = std::min(width, 2.0);
            // The width is 0 between two segments no wider than 1; fillRect() then draws nothing.
            rects.push_back({start, segment.position.y, width, segment.height});
        }
        const double right = segment.position.x + w;
        start = right - halfGap(w);
        if (w >= 4) start = std::round(start);
        width = right - start;
    }
    return rects;
}

void KXMusicStorageBar::drawBar(cairo_t* cr, Size size, const Segments& segments) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicStorageBar");
    const Color freeSpace = KXColorUtils::colorWithHexRepresentation(std::string(kFreeSpaceColor));
    const Color pending = KXColorUtils::colorWithHexRepresentation(std::string(kPendingColor));
    cairo_save(cr);
    clipToCapsule(cr, size);
    // Free space is painted as the ground, so whatever the segments leave uncovered shows as free.
    fillRect(cr, 0, 0, size.width, size.height, freeSpace);
    for (const auto& segment : segments) {
        const auto rect = segment.rect();
        fillRect(cr, rect.x, rect.y, segment.syncedWidth, rect.height, segment.barItem->color());
        fillRect(cr, rect.x + segment.syncedWidth, rect.y, segment.pendingWidth, rect.height, pending);
    }
    // Gaps are painted over the segments in the free-space colour and therefore have to come last.
    for (const auto& gap : separatorRects(segments)) fillRect(cr, gap.x, gap.y, gap.width, gap.height, freeSpace);
    cairo_restore(cr);
}

void KXMusicStorageBar::updateSegmentsIfNeeded() {
    const Size size = barSize();
    // The size comparison also catches a frame that was changed without setBarFrame().
    if (!isSegmentsUpdateNeeded_ && size == laidOutSize_) return;
    // Cleared before the lookups below, which call this method again; with the flag still set they
    // would recurse without end.
    isSegmentsUpdateNeeded_ = false;
    laidOutSize_ = size;
    segments_ = segmentsForItems(items_, totalSize_, size);
    ++layoutCount_;
    // The old segments are gone: the one under the mouse takes the highlight.
    highlightedIndex_ = -1;
    // As the index was just reset, even an unchanged segment counts as newly highlighted, and its
    // pop-over is attached at the new position.
    const int underMouse = mouse_ ? findSegmentIndexAt(*mouse_) : -1;
    if (underMouse >= 0)
        setHighlightedSegmentIndex(underMouse);
    else
        updatePopover();
}

int KXMusicStorageBar::findSegmentIndexAt(Point point) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicStorageBar");
    const auto& all = segments();
    for (size_t i = 0; i < all.size(); ++i)
        if (all[i].isHighlightable() && all[i].rect().contains(point)) return static_cast<int>(i);
    return -1;
}

void KXMusicStorageBar::setHighlightedSegmentIndex(int index) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicStorageBar");
    // Brings the segments up to date first, so the index is checked against the current list.
    updateSegmentsIfNeeded();
    if (index < 0 || index >= static_cast<int>(segments_.size()) || !segments_[index].isHighlightable()) index = -1;
    if (index == highlightedIndex_) return;
    // Stored before the pop-over is updated: a detach comes back here with -1, finds it already
    // set and stops.
    highlightedIndex_ = index;
    updatePopover();
    view_->setNeedsDisplay();
}

void KXMusicStorageBar::updatePopover() {
    const auto* segment = highlightedSegment();
    if (!segment) {
        // The local copy keeps the pop-over alive through detach(), whose delegate call resets
        // popover_.
        if (auto popover = popover_) popover->detach();
        return;
    }
    // The controller is made once and reused, while a new pop-over is created after each detach.
    if (!popoverController_) popoverController_ = std::make_shared<KXPlaylistInfoPopoverViewController>();
    popoverController_->setTitleText(segment->barItem->itemTitle());
    popoverController_->setDescriptionText(segment->barItem->itemDescription());
    if (!popover_) {
        popover_ = KXMusicPopover::create(popoverController_);
        popover_->setDelegate(this);
    }
    // The arrow points at the segment's lower edge and the box hangs below the
    // bar: over the bar it would take the mouse from it, which closes it.
    const auto rect = segment->rect();
    // Sizes are at least 1 because an all-zero rectangle would mean the whole bar, which a very
    // thin segment at x = 0 could otherwise round to.
    const platform::ui::Rect anchor{static_cast<int>(std::floor(rect.x)), static_cast<int>(rect.y),
                                    std::max(1, static_cast<int>(std::round(rect.width))),
                                    std::max(1, static_cast<int>(std::round(rect.height)))};
    const auto settings = KXMusicPopoverSettings::settingsWithOrientation(
        KXMusicPopoverOrientationBelow, KXMusicPopoverArrowPositionCenter, KXMusicPopoverBehaviourTransient,
        Color{1, 1, 1, 1}, std::nullopt, true, true);
    // Held locally for the same reason as above, in case attaching leads to a detach.
    auto popover = popover_;
    popover->attachToView(shared_from_this(), anchor, settings);
}

void KXMusicStorageBar::popoverDidDetachFromView(KXMusicPopover& popover, KXBaseView&) {
    if (&popover != popover_.get()) return;
    popover_->setDelegate(nullptr);
    // Dropped before the highlight is cleared, so updatePopover() finds no pop-over to detach a
    // second time.
    popover_.reset();
    setHighlightedSegmentIndex(-1);
}

void KXMusicStorageBar::drawingViewDraw(platform::ui::DrawingView&, cairo_t* cr, Size size) {
    updateSegmentsIfNeeded();
    drawBar(cr, size, segments_);
}

void KXMusicStorageBar::drawingViewMouseEntered(platform::ui::DrawingView&, Point point) {
    // Remembered so that a later rebuild can find the segment under a mouse that has not moved.
    mouse_ = point;
    setHighlightedSegmentIndex(findSegmentIndexAt(point));
}

void KXMusicStorageBar::drawingViewMouseMoved(platform::ui::DrawingView&, Point point) {
    mouse_ = point;
    setHighlightedSegmentIndex(findSegmentIndexAt(point));
}

void KXMusicStorageBar::drawingViewMouseExited(platform::ui::DrawingView&) {
    // Forgotten first; otherwise a rebuild would highlight the segment at the old position again.
    mouse_.reset();
    setHighlightedSegmentIndex(-1);
}

void KXMusicStorageBar::drawingViewMouseDown(platform::ui::DrawingView&, Point point) {
    mouse_ = point;
    setHighlightedSegmentIndex(findSegmentIndexAt(point));
    // The press also counts as one outside the pop-over, which closes it on a
    // later turn of the main loop: once that is under way, the pressed
    // segment takes its pop-over back.
    platform::EventLoop::main().post([weak = std::weak_ptr<KXBaseView>(weak_from_this())] {
        // The weak reference lets the bar go before the posted call runs. The cast holds because
        // the pointer was made from this bar.
        if (auto view = weak.lock()) static_cast<KXMusicStorageBar&>(*view).keepHighlightUnderMouse();
    });
}

void KXMusicStorageBar::keepHighlightUnderMouse() {
    const int underMouse = mouse_ ? findSegmentIndexAt(*mouse_) : -1;
    // setHighlightedSegmentIndex() would return early for an unchanged index, so the pop-over is
    // updated directly. If the close has already happened, the index is -1 and the other branch
    // highlights the segment afresh.
    if (underMouse >= 0 && underMouse == highlightedIndex_)
        updatePopover();  // attached again: a pending close is called off
    else
        setHighlightedSegmentIndex(underMouse);
}
