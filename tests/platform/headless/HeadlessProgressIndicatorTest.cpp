/*
 * Checks how a progress indicator limits its value and when it moves, which depends on animation,
 * style, the indeterminate flag and being hidden.
 */
#include "platform/headless/HeadlessProgressIndicator.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace platform::ui;
using platform::ui::headless::HeadlessProgressIndicator;

TEST(HeadlessProgressIndicatorTest, ValuesAreClampedAndOnlyAnAnimatedIndicatorMoves) {
    HeadlessProgressIndicator indicator;
    // NAN needs a case of its own: comparisons with it are false, so a plain clamp would let it
    // through. It becomes 0, while infinity becomes 1.
    for (auto [given, kept] :
         std::vector<std::pair<double, double>>{{0.5, 0.5}, {-1, 0}, {7, 1}, {NAN, 0}, {INFINITY, 1}}) {
        indicator.setValue(given);
        EXPECT_EQ(indicator.value(), kept) << given;
    }
    EXPECT_FALSE(indicator.isMoving());
    indicator.startAnimation();
    EXPECT_TRUE(indicator.isMoving()) << "a spinner";
    indicator.setStyle(ProgressStyle::Bar);
    EXPECT_FALSE(indicator.isMoving()) << "a bar with a value stands still";
    indicator.setIndeterminate(true);
    EXPECT_TRUE(indicator.isMoving());
    indicator.setHidden(true);
    EXPECT_FALSE(indicator.isMoving());
    EXPECT_TRUE(indicator.isAnimating()) << "hidden, it keeps its state";
}

}  // namespace
