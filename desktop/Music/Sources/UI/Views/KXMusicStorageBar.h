#pragma once
// The storage bar of the main music screen: how the watch's storage is used,
// one coloured segment per item (its synced part in the item's colour, its
// pending part in grey) over the free space, with a pop-over that tells the
// title and description of the segment under the mouse.
//
// Guarantees:
// - Main thread only; made by the installed platform::ui::Backend (a drawing
//   view). The bar knows only its items and the total size; it never reads
//   the music model.
// - The total size is never negative (a negative or NaN size is stored as 0).
//   With a width of 0 or less, no items or a total size of 0 or less there
//   are no segments and only the free space is drawn.
// - Segments are laid out again before they are next read or drawn whenever
//   the items, the total size or the frame's size changed since the last
//   layout; at most once per change.
// - Only a segment whose item has a title is highlighted (by the mouse
//   entering or moving over it or pressing it; after each layout, the one
//   under the mouse); the highlighted segment has the pop-over, which shows
//   its item's texts below the bar, clear of it, and the pop-over goes when
//   the highlight goes. A press on the bar highlights the segment under it,
//   or none, and the pressed segment keeps its pop-over. When the pop-over
//   closes by itself (a press elsewhere) the highlight is cleared.

#include <memory>
#include <optional>
#include <vector>

#include "desktop/Music/Sources/UI/Views/KXMusicPopover.h"
#include "desktop/Music/Sources/UI/Views/KXMusicStorageBarSegment.h"
#include "desktop/Utils/Views/KXBaseView.h"
#include "platform/ui/DrawingView.h"

class KXPlaylistInfoPopoverViewController;

class KXMusicStorageBar : public KXBaseView, private platform::ui::DrawingViewDelegate, private KXMusicPopoverDelegate {
public:
    using Segments = std::vector<KXMusicStorageBarSegment>;

    static std::shared_ptr<KXMusicStorageBar> create();
    ~KXMusicStorageBar() override;

    const std::vector<KXMusicStorageBarItemPtr>& items() const { return items_; }
    // A different list (other item objects or another order) is laid out and drawn anew.
    void setItems(std::vector<KXMusicStorageBarItemPtr> items);
    double totalSize() const { return totalSize_; }
    void setTotalSize(double totalSize);
    // The bar's frame: a new size lays the segments out and draws them anew.
    void setBarFrame(const platform::ui::Rect& frame);

    // The laid-out segments (laid out first when needed).
    const Segments& segments();
    // How often the segments were laid out.
    int layoutCount() const { return layoutCount_; }
    const KXMusicStorageBarSegment* highlightedSegment() const;
    // The first highlightable segment whose rectangle holds POINT (the bar's
    // coordinates), or none (-1).
    int findSegmentIndexAt(platform::ui::Point point);
    // INDEX -1: none. Another segment gets the pop-over; none closes it.
    void setHighlightedSegmentIndex(int index);

    const std::shared_ptr<KXMusicPopover>& popover() const { return popover_; }
    const std::shared_ptr<KXPlaylistInfoPopoverViewController>& popoverController() const { return popoverController_; }

    // The segments ITEMS make on a bar of SIZE that stands for TOTALSIZE bytes.
    static Segments segmentsForItems(const std::vector<KXMusicStorageBarItemPtr>& items, double totalSize,
                                     platform::ui::Size size);
    // The gaps drawn between neighbouring SEGMENTS, left to right.
    static std::vector<KXMusicStorageBarSegmentRect> separatorRects(const Segments& segments);
    // Draws the bar of SIZE: free space, SEGMENTS and the gaps between them.
    static void drawBar(cairo_t* cr, platform::ui::Size size, const Segments& segments);

    std::shared_ptr<platform::ui::View> platformView() const override { return view_; }
    const std::shared_ptr<platform::ui::DrawingView>& drawingView() const { return view_; }

    static constexpr const char* kFreeSpaceColor = "#334C57";
    static constexpr const char* kPendingColor = "#575656";

protected:
    KXMusicStorageBar();
    void platformSetHidden(bool hidden) override { view_->setHidden(hidden); }

private:
    void markForLayout();
    void updateSegmentsIfNeeded();
    void updatePopover();
    platform::ui::Size barSize() const;

    void drawingViewDraw(platform::ui::DrawingView&, cairo_t* cr, platform::ui::Size size) override;
    void drawingViewMouseEntered(platform::ui::DrawingView&, platform::ui::Point point) override;
    void drawingViewMouseMoved(platform::ui::DrawingView&, platform::ui::Point point) override;
    void drawingViewMouseExited(platform::ui::DrawingView&) override;
    void drawingViewMouseDown(platform::ui::DrawingView&, platform::ui::Point point) override;
    // The segment under the mouse has the highlight and an attached pop-over.
    void keepHighlightUnderMouse();
    void popoverDidDetachFromView(KXMusicPopover& popover, KXBaseView& view) override;

    std::shared_ptr<platform::ui::DrawingView> view_;
    std::vector<KXMusicStorageBarItemPtr> items_;
    double totalSize_ = 0;
    bool isSegmentsUpdateNeeded_ = true;
    platform::ui::Size laidOutSize_;
    Segments segments_;
    int layoutCount_ = 0;
    int highlightedIndex_ = -1;
    std::optional<platform::ui::Point> mouse_;  // while the mouse is over the bar
    std::shared_ptr<KXMusicPopover> popover_;
    std::shared_ptr<KXPlaylistInfoPopoverViewController> popoverController_;
};
