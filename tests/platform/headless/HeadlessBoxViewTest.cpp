/*
 * Checks how a box turns fixed lengths, padding, spacing and its own size into frames, and how
 * adding and removing change its list of views.
 */
#include "platform/headless/HeadlessBoxView.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/headless/HeadlessColorView.h"

namespace {

using namespace platform::ui;
using platform::ui::headless::HeadlessBoxView;
using platform::ui::headless::HeadlessColorView;

// Fixed lengths first, the rest shared by the expanding views; padding and spacing.
TEST(HeadlessBoxViewTest, ViewsAreLaidOutAlongTheBox) {
    struct Case {
        BoxOrientation orientation;
        std::vector<BoxItem> items;
        Size size;
        std::vector<Rect> frames;
    };
    // With padding 10 and spacing 5, the first box has 300 - 20 - 10 - 70 = 200 left for its one
    // expanding view. In the second, 91 points among three views give 30, 30 and 31, so the last
    // takes the remainder. In the third, a fixed 200 is not shrunk to the 80 inside the padding,
    // and the expanding view gets 0, not a negative width.
    const std::vector<Case> cases = {
        {BoxOrientation::Vertical,
         {{40}, {}, {30}},
         {200, 300},
         {{10, 10, 180, 40}, {10, 55, 180, 200}, {10, 260, 180, 30}}},
        {BoxOrientation::Horizontal, {{}, {}, {}}, {121, 50}, {{10, 10, 30, 30}, {45, 10, 30, 30}, {80, 10, 31, 30}}},
        {BoxOrientation::Horizontal, {{200}, {}}, {100, 50}, {{10, 10, 200, 30}, {215, 10, 0, 30}}},
    };
    for (const auto& c : cases) {
        HeadlessBoxView box;
        box.setOrientation(c.orientation);
        box.setSpacing(5);
        box.setPadding(10);
        for (const auto& item : c.items) box.addView(std::make_shared<HeadlessColorView>(), item);
        EXPECT_EQ(box.frames(c.size), c.frames);
    }
}

TEST(HeadlessBoxViewTest, AViewAddedAgainMovesToTheEnd) {
    HeadlessBoxView box;
    auto a = std::make_shared<HeadlessColorView>(), b = std::make_shared<HeadlessColorView>();
    box.addView(a, {});
    box.addView(b, {});
    // The second add moves the view instead of listing it twice, which is why one view is left
    // after b goes.
    box.addView(a, {10});
    EXPECT_EQ(box.views(), (std::vector<std::shared_ptr<View>>{b, a}));
    box.removeView(*b);
    EXPECT_EQ(box.viewCount(), 1u);
}

}  // namespace
