/*
 * Checks that a scroll view holds its offset within the document and reports real changes to its
 * delegate. Scrolls logs the offset found at each report and can drop the view from inside one.
 */
#include "platform/headless/HeadlessScrollView.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/headless/HeadlessColorView.h"

namespace {

using namespace platform::ui;
using platform::ui::headless::HeadlessScrollView;

struct Scrolls : ScrollViewDelegate {
    std::vector<Point> offsets;
    std::shared_ptr<ScrollView>* dropOnScroll = nullptr;
    void scrollViewDidScroll(ScrollView& view) override {
        // Copied before the reset below, which may release the last outside reference to the view.
        offsets.push_back(view.scrollOffset());
        if (dropOnScroll) dropOnScroll->reset();
    }
};

TEST(HeadlessScrollViewTest, TheOffsetStaysWithinTheDocumentAndEveryChangeIsReported) {
    auto view = std::make_shared<HeadlessScrollView>();
    Scrolls scrolls;
    view->setDelegate(&scrolls);
    view->setDocumentView(std::make_shared<platform::ui::headless::HeadlessColorView>(), {200, 1000});
    view->scrollTo({0, 300});
    EXPECT_TRUE(view->scrollBy(50, 5000));  // x: the document is narrower than the view
    view->scrollTo({0, -20});
    view->scrollTo({0, 0});  // no change: not reported
    // The largest y is 760 for a document of 1000, so the view is 240 high. Scrolling by 5000
    // stops there, x stays 0, and -20 becomes 0.
    EXPECT_EQ(scrolls.offsets, (std::vector<Point>{{0, 300}, {0, 760}, {0, 0}}));
    view->scrollTo({0, 900});
    view->setDocumentSize({200, 500});  // shrinking pulls the offset back
    // 500 - 240 = 260 is the new limit.
    EXPECT_EQ(view->scrollOffset(), (Point{0, 260}));
}

TEST(HeadlessScrollViewTest, TheViewMayBeDroppedInsideItsDelegateCall) {
    std::shared_ptr<ScrollView> view = std::make_shared<HeadlessScrollView>();
    std::weak_ptr<ScrollView> weak = view;
    Scrolls scrolls;
    scrolls.dropOnScroll = &view;
    view->setDelegate(&scrolls);
    // Gives the view room to scroll; without a change of offset the delegate would not be called
    // and nothing would be dropped.
    view->setDocumentSize({100, 1000});
    auto* headless = static_cast<HeadlessScrollView*>(view.get());
    headless->scrollBy(0, 10);
    EXPECT_TRUE(weak.expired());
}

}  // namespace
