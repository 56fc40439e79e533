// The storage bar: its segments and separators as tables, its drawing, and
// the pop-over of the segment under the mouse.

#include "desktop/Music/Sources/UI/Views/KXMusicStorageBar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "desktop/Music/Sources/UI/Views/KXPlaylistInfoPopoverViewController.h"
#include "platform/base/EventLoop.h"
#include "platform/headless/HeadlessBackend.h"
#include "platform/headless/HeadlessDrawingView.h"
#include "platform/headless/HeadlessPopoverWindow.h"
#include "tests/desktop/Utils/HeadlessFixture.h"

namespace {

using platform::ui::Color;
using platform::ui::Size;
using Rect = KXMusicStorageBarSegmentRect;

const Color kPurple{0.45, 0.25, 0.85, 1};

// The description and colour are the same for each item, as the layout does not depend on them.
// The title matters to the pop-over tests, where an empty one means no pop-over.
KXMusicStorageBarItemPtr item(double synced, double pending = 0, std::string title = "t") {
    return std::make_shared<KXMusicStorageBarItem>(synced, pending, std::move(title), "d", kPurple);
}

// The horizontal part of a segment, compared exactly. Height is checked separately because it is
// the same for each segment.
struct Widths {
    double synced, pending, x;
    bool operator==(const Widths&) const = default;
};

std::vector<Widths> widths(const KXMusicStorageBar::Segments& segments) {
    std::vector<Widths> result;
    for (const auto& segment : segments)
        result.push_back({segment.syncedWidth, segment.pendingWidth, segment.position.x});
    return result;
}

void PrintTo(const Widths& w, std::ostream* os) { *os << "{" << w.synced << ", " << w.pending << " @ " << w.x << "}"; }

// One row of the layout table: items, total in bytes and bar width in points go in, and the
// expected segments come out in item order.
struct LayoutCase {
    const char* what;
    std::vector<KXMusicStorageBarItemPtr> items;
    double total;
    double width;
    std::vector<Widths> segments;
};

}  // namespace

// Clamping happens in the constructor and in the setter alike, and a size that is not a number
// also becomes 0, so the layout never has to divide up a negative or undefined size.
TEST(KXMusicStorageBarItemTest, NegativeSizesAreStoredAsZero) {
    KXMusicStorageBarItem item(-5, -7, "", "", kPurple);
    EXPECT_EQ(item.syncedSize(), 0);
    EXPECT_EQ(item.pendingSize(), 0);
    item.setSyncedSize(std::nan(""));
    EXPECT_EQ(item.syncedSize(), 0);
    item.setSyncedSize(30);
    item.setPendingSize(12);
    EXPECT_EQ(item.totalSize(), 42);
    EXPECT_EQ(item.remainingPendingSize(), 12);
}

// A width is size / total * bar width, so 250 of 1000 on 100 points gives 25. Each segment starts
// where the one before it ends.
TEST(KXMusicStorageBarTest, LaysOutSegmentsInProportionToTheTotal) {
    // Only the edge between synced and pending is rounded. For 123 + 100 of 1000 on 100 points,
    // 12.3 becomes 12 and pending takes the remaining 10.3, so the segment still ends at 22.3. An
    // item of size 0 keeps a segment of no width, while a total or width that is not positive
    // gives no segments at all.
    const std::vector<LayoutCase> cases = {
        {"one synced item", {item(250)}, 1000, 100, {{25, 0, 0}}},
        {"synced then partly pending", {item(250), item(100, 150)}, 1000, 100, {{25, 0, 0}, {10, 15, 25}}},
        {"synced edge rounded to a whole point", {item(123, 100)}, 1000, 100, {{12, 10.3, 0}}},
        {"only pending", {item(0, 300)}, 1000, 100, {{0, 30, 0}}},
        {"negative sizes count as 0", {item(-50, -20), item(500)}, 1000, 100, {{0, 0, 0}, {50, 0, 0}}},
        {"a full bar", {item(600), item(400)}, 1000, 300, {{180, 0, 0}, {120, 0, 180}}},
        {"total of 0", {item(250)}, 0, 100, {}},
        {"negative total", {item(250)}, -1000, 100, {}},
        {"total not a number", {item(250)}, std::nan(""), 100, {}},
        {"no width", {item(250)}, 1000, 0, {}},
        {"negative width", {item(250)}, 1000, -10, {}},
        {"no items", {}, 1000, 100, {}},
    };
    for (const auto& c : cases) {
        const auto segments = KXMusicStorageBar::segmentsForItems(c.items, c.total, Size{c.width, 10});
        EXPECT_EQ(widths(segments), c.segments) << c.what;
        for (const auto& segment : segments) EXPECT_EQ(segment.height, 10) << c.what;
    }
    // The segment's rectangle spans both parts: 25 points synced plus 25 pending make 50.
    const auto one = KXMusicStorageBar::segmentsForItems({item(250, 250)}, 1000, Size{100, 10});
    EXPECT_EQ(one.at(0).debugDescription(), "(25.000000 + 25.000000 = 50.000000)");
    EXPECT_EQ(one.at(0).rect(), (Rect{0, 0, 50, 10}));
}

// There is one gap for each pair of neighbours. Between wide segments it is centred on their
// border: with 30, 30 and 40 the borders lie at 30 and 60, and the gaps cover 29 to 31 and 59 to
// 61.
TEST(KXMusicStorageBarTest, SeparatorsSitBetweenSegmentsAtMostTwoPointsWide) {
    struct Case {
        const char* what;
        std::vector<double> sizes;  // of 100 bytes on a bar of 100 points
        std::vector<Rect> gaps;
    };
    // Thin segments narrow the gap so that it does not swallow them. A gap can shrink to width 0
    // but stays in the list, so the count is still one less than the number of segments.
    const std::vector<Case> cases = {
        {"one segment: none", {40}, {}},
        {"two wide segments", {25, 25}, {{24, 0, 2, 10}}},
        {"a thin one between wide ones", {0.5, 2, 25}, {{0.5, 0, 0.5, 10}, {2, 0, 2, 10}}},
        {"segments below a point leave no gap", {0.5, 0.5}, {{0.5, 0, 0, 10}}},
        {"three wide", {30, 30, 40}, {{29, 0, 2, 10}, {59, 0, 2, 10}}},
    };
    for (const auto& c : cases) {
        std::vector<KXMusicStorageBarItemPtr> items;
        for (double size : c.sizes) items.push_back(item(size));
        const auto segments = KXMusicStorageBar::segmentsForItems(items, 100, Size{100, 10});
        const auto gaps = KXMusicStorageBar::separatorRects(segments);
        ASSERT_EQ(gaps.size(), c.gaps.size()) << c.what;
        for (size_t i = 0; i < gaps.size(); ++i) {
            EXPECT_DOUBLE_EQ(gaps[i].x, c.gaps[i].x) << c.what << " " << i;
            EXPECT_DOUBLE_EQ(gaps[i].width, c.gaps[i].width) << c.what << " " << i;
            EXPECT_LE(gaps[i].width, 2) << c.what;
        }
    }
}

class KXMusicStorageBarViewTest : public widgetstest::HeadlessTest {
protected:
    // With 1000 bytes on 100 points, 10 bytes take one point, so an item of 250 covers 25 points.
    // The mouse and pixel positions in the tests below are worked out from this.
    std::shared_ptr<KXMusicStorageBar> makeBar() {
        auto bar = KXMusicStorageBar::create();
        bar->setFrame({0, 0, 100, 10});
        bar->setTotalSize(1000);
        // Shown on the screen, all in sight (a pop-over out of sight closes).
        backend->setScreenOriginOfView(*bar->platformView(), platform::ui::Point{300, 400});
        backend->setVisibleRectOfView(*bar->platformView(), platform::ui::Rect{0, 0, 100, 10});
        return bar;
    }
    // The downcast holds only while the fixture's headless backend creates the drawing view.
    static platform::ui::headless::HeadlessDrawingView& drawing(KXMusicStorageBar& bar) {
        return static_cast<platform::ui::headless::HeadlessDrawingView&>(*bar.drawingView());
    }
    // The row length of 100 is fixed, so this fits only pictures rendered 100 pixels wide.
    static uint32_t pixelAt(const std::vector<uint32_t>& pixels, int x, int y) { return pixels.at(y * 100 + x); }
    static std::string popoverTitle(KXMusicStorageBar& bar) { return bar.popoverController()->titleText(); }
};

// Setters only mark the layout as out of date, and segments() brings it up to date when asked.
// Setting equal items or the same total changes nothing and must not cost a layout.
TEST_F(KXMusicStorageBarViewTest, LaysOutOncePerChange) {
    auto bar = makeBar();
    const std::vector<KXMusicStorageBarItemPtr> items = {item(250), item(100)};
    bar->setItems(items);
    EXPECT_EQ(bar->segments().size(), 2u);
    const int layouts = bar->layoutCount();
    bar->setItems(items);
    bar->setTotalSize(1000);
    bar->segments();
    EXPECT_EQ(bar->layoutCount(), layouts);
    // A negative total is stored as 0, which leaves no segments. That still counts as a change and
    // so as one layout.
    bar->setTotalSize(-1);
    EXPECT_EQ(bar->totalSize(), 0);
    EXPECT_TRUE(bar->segments().empty());
    bar->setTotalSize(500);
    // The new total and the new frame are both set before the segments are read, so they share one
    // layout: 250 of 500 on 200 points gives 100. With the layout for the total of 0 that makes
    // two more.
    bar->setFrame({0, 0, 200, 10});
    EXPECT_EQ(bar->segments().at(0).syncedWidth, 100);
    EXPECT_EQ(bar->layoutCount(), layouts + 2);
}

// The bar belongs to the main thread: a change from another thread aborts
// naming the bar and the call instead of racing with its drawing.
TEST_F(KXMusicStorageBarViewTest, AChangeFromAnotherThreadAborts) {
    // The "threadsafe" style runs the test again in a fresh process instead of only forking, which
    // matters because the statement under test starts a thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto bar = makeBar();
    EXPECT_DEATH(
        {
            std::thread worker([&] { bar->setTotalSize(500); });
            worker.join();
        },
        "KXMusicStorageBar is main-thread only: setTotalSize was called on thread");
}

// Of 1000 bytes, 300 are synced and 200 pending, so on 100 points the synced part covers 0 to 30,
// the pending part 30 to 50, and free space the rest.
TEST_F(KXMusicStorageBarViewTest, DrawsSyncedPendingAndFreeSpaceInsideRoundedEnds) {
    auto bar = makeBar();
    bar->setItems({std::make_shared<KXMusicStorageBarItem>(300, 200, "p", "d", Color{1, 0, 0, 1})});
    const auto pixels = drawing(*bar).render(Size{100, 10});
    // Pixels are read as alpha, red, green, blue from the highest byte down. Row 5 is at
    // mid-height, clear of the rounded ends, while the corner pixel at 0, 0 must stay fully
    // transparent.
    EXPECT_EQ(pixelAt(pixels, 15, 5), 0xFFFF0000u) << "synced part";
    EXPECT_EQ(pixelAt(pixels, 40, 5), 0xFF575656u) << "pending part";
    EXPECT_EQ(pixelAt(pixels, 80, 5), 0xFF334C57u) << "free space";
    EXPECT_EQ(pixelAt(pixels, 0, 0), 0u) << "outside the rounded end";

    bar->setTotalSize(0);
    const auto empty = drawing(*bar).render(Size{100, 10});
    EXPECT_EQ(pixelAt(empty, 15, 5), 0xFF334C57u) << "a total of 0 draws only free space";
}

// The three items cover 0 to 25, 25 to 50 and 50 to 75, and the rest is free space. Only segments
// with a title are highlighted and get a pop-over.
TEST_F(KXMusicStorageBarViewTest, PopoverFollowsTheMouseOverSegmentsWithTitles) {
    auto bar = makeBar();
    bar->setItems({item(250, 0, "Maps"), item(250, 0, ""), item(250, 0, "Road Trip")});
    auto& view = drawing(*bar);
    ASSERT_TRUE(view.tracksMouse());

    ASSERT_TRUE(view.mouseEnter({10, 5}));
    ASSERT_NE(bar->highlightedSegment(), nullptr);
    EXPECT_EQ(bar->highlightedSegment()->barItem->itemTitle(), "Maps");
    ASSERT_NE(bar->popover(), nullptr);
    EXPECT_TRUE(bar->popover()->isAttached());
    EXPECT_EQ(bar->popover()->positioningView().get(), bar.get());
    EXPECT_EQ(popoverTitle(*bar), "Maps");
    EXPECT_EQ(bar->popoverController()->descriptionText(), "d");

    view.mouseMove({30, 5});
    EXPECT_EQ(bar->highlightedSegment(), nullptr) << "a segment without a title";
    EXPECT_EQ(bar->popover(), nullptr);

    // Straight from one segment into the next.
    view.mouseMove({20, 5});
    // No empty stretch is reported in between, so the bar itself has to replace the first
    // pop-over's content with that of the new segment.
    view.mouseMove({60, 5});
    EXPECT_EQ(bar->highlightedSegment()->barItem->itemTitle(), "Road Trip");
    EXPECT_EQ(popoverTitle(*bar), "Road Trip");

    view.mouseMove({90, 5});
    EXPECT_EQ(bar->highlightedSegment(), nullptr) << "free space";
    // Back onto a titled segment first, so that leaving the view has a highlight and a pop-over to
    // clear.
    view.mouseMove({60, 5});
    view.mouseExit();
    EXPECT_EQ(bar->highlightedSegment(), nullptr);
    EXPECT_EQ(bar->popover(), nullptr);
}

// The highlight has to survive a change of items without a mouse event, and it has to go when the
// pop-over closes by itself, so that the two never disagree.
TEST_F(KXMusicStorageBarViewTest, NewItemsUnderTheMouseUpdateThePopoverAndAClosedPopoverClearsTheHighlight) {
    auto bar = makeBar();
    bar->setItems({item(500, 0, "Maps")});
    drawing(*bar).mouseEnter({10, 5});
    bar->setItems({item(500, 0, "Road Trip")});
    // Asking for the segments runs the pending layout, and the pop-over takes the new item's title
    // along with it. The mouse has not moved.
    bar->segments();
    EXPECT_EQ(popoverTitle(*bar), "Road Trip");

    auto popover = bar->popover();
    // Closes the pop-over from its own side, not through the bar. The bar must notice and drop
    // both its pop-over and the highlight.
    popover->detach();
    EXPECT_EQ(bar->popover(), nullptr);
    EXPECT_EQ(bar->highlightedSegment(), nullptr);

    // The move stays within the same segment. Since the highlight was cleared, this still counts
    // as reaching a new one and opens the pop-over again.
    drawing(*bar).mouseMove({12, 5});
    EXPECT_NE(bar->popover(), nullptr) << "the mouse brings it back";
}

TEST_F(KXMusicStorageBarViewTest, APressHighlightsTheSegmentUnderItWhichKeepsItsPopoverBelowTheBar) {
    auto bar = makeBar();
    bar->setItems({item(250, 0, "Maps"), item(250, 0, ""), item(250, 0, "Road Trip")});
    auto& view = drawing(*bar);
    ASSERT_TRUE(view.mouseDown({60, 5})) << "no entry needed first";
    ASSERT_NE(bar->highlightedSegment(), nullptr);
    EXPECT_EQ(bar->highlightedSegment()->barItem->itemTitle(), "Road Trip");
    ASSERT_NE(bar->popover(), nullptr);
    // The segment runs from 50 to 75, so its middle at 62.5 becomes the whole point 63. With a bar
    // 10 points high, 9 is its last row.
    EXPECT_EQ(bar->popover()->viewAnchorPoint(), (platform::ui::Point{63, 9})) << "the segment's lower edge";
    // The bar's top is at 400 on the screen and y grows downwards, so a box that starts at 409 or
    // later does not cover the bar.
    EXPECT_GE(backend->popoverWindows().back()->frame().y, 400 + 9) << "the box below the bar";

    // The press also reached the pop-over as one outside it (which would
    // close it on a later turn): the pressed segment keeps it.
    ASSERT_TRUE(backend->popoverWindows().back()->pressElsewhere());
    // Runs the delayed close, if there is one. The checks after it would mean little before the
    // queued work is done.
    platform::EventLoop::main().drain();
    ASSERT_NE(bar->highlightedSegment(), nullptr);
    EXPECT_EQ(popoverTitle(*bar), "Road Trip");
    EXPECT_TRUE(bar->popover() && bar->popover()->isAttached());

    view.mouseDown({90, 5});
    EXPECT_EQ(bar->highlightedSegment(), nullptr) << "free space";
    EXPECT_EQ(bar->popover(), nullptr);
    // The highlight and the pop-over go at once on a press over free space, and nothing still
    // queued may bring them back on a later turn.
    platform::EventLoop::main().drain();
    EXPECT_EQ(bar->popover(), nullptr);
}
