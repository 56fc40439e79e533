/*
 * Checks when a block timer fires, when it stops and how long it keeps its block. Timers fire from
 * the main event loop, so nothing happens until a test runs that loop. The usual pattern is to
 * start a timer, run the loop until a counter moves, then run it a little longer to show that no
 * further call comes. Several blocks stop, destroy or restart the timer that is calling them. The
 * last test covers the conversion from seconds to the loop's interval.
 */
#include "desktop/Utils/KXBlockTimer.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/base/EventLoop.h"

namespace {

using namespace std::chrono_literals;
using platform::EventLoop;

// The 10 seconds are only a limit for a failing test; the loop returns as soon as the condition
// holds.
bool runUntil(const std::function<bool()>& done) { return EventLoop::main().runUntil(done, 10s); }

TEST(KXBlockTimer, OneShotRunsOnceThenStopsAndLetsTheBlockGo) {
    KXBlockTimer timer;
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> held = token;
    int runs = 0;
    // The block copies token, and the test gives up its own hold next. From then on held expires
    // exactly when the timer lets the block go.
    EXPECT_TRUE(timer.startWithTimeInterval(0.01, false, [&runs, token] { ++runs; }));
    token.reset();
    EXPECT_EQ(runs, 0) << "never inside start";
    ASSERT_TRUE(runUntil([&] { return runs > 0; }));
    EXPECT_FALSE(timer.isActive());
    EXPECT_FALSE(timer.holdsBlock());
    EXPECT_TRUE(held.expired());
    // Fifty milliseconds is room for several more 10 ms intervals, so a timer that went on
    // repeating would raise the count.
    EventLoop::main().runFor(50ms);
    EXPECT_EQ(runs, 1);
}

TEST(KXBlockTimer, RepeatsUntilStopped) {
    KXBlockTimer timer;
    int runs = 0;
    ASSERT_TRUE(timer.startWithTimeInterval(0.005, true, [&] { ++runs; }));
    ASSERT_TRUE(runUntil([&] { return runs >= 3; }));
    EXPECT_TRUE(timer.isActive());
    timer.stop();
    EXPECT_FALSE(timer.isActive());
    const int stoppedAt = runs;
    EventLoop::main().runFor(40ms);
    EXPECT_EQ(runs, stoppedAt);
}

// A block that stops its own timer ends cleanly: the running block survives
// until it returns, and nothing fires afterwards.
TEST(KXBlockTimer, StoppedInsideItsOwnBlockEndsCleanly) {
    KXBlockTimer timer;
    int runs = 0;
    std::string seen;
    ASSERT_TRUE(timer.startWithTimeInterval(0.005, true, [&, text = std::string("still here")] {
        ++runs;
        timer.stop();
        seen = text;  // reads the block's own capture after stop()
    }));
    ASSERT_TRUE(runUntil([&] { return runs > 0; }));
    EXPECT_EQ(seen, "still here");
    EXPECT_FALSE(timer.isActive());
    EventLoop::main().runFor(40ms);
    EXPECT_EQ(runs, 1);
}

TEST(KXBlockTimer, DestroyedInsideItsOwnBlock) {
    auto timer = std::make_unique<KXBlockTimer>();
    int runs = 0;
    ASSERT_TRUE(timer->startWithTimeInterval(0.005, true, [&] {
        ++runs;
        // This destroys the timer while its block is running, so the block touches nothing of the
        // timer afterwards.
        timer.reset();
    }));
    ASSERT_TRUE(runUntil([&] { return runs > 0; }));
    EventLoop::main().runFor(30ms);
    EXPECT_EQ(runs, 1);
}

TEST(KXBlockTimer, ABlockMayStartTheNextTimer) {
    KXBlockTimer timer;
    int first = 0, second = 0;
    ASSERT_TRUE(timer.startWithTimeInterval(0.005, false, [&] {
        ++first;
        // Starting again from inside a one-shot block must survive the end of the first shot: if
        // that cleanup stopped the timer regardless, second would stay 0 and the wait would time
        // out.
        timer.startWithTimeInterval(0.005, false, [&] { ++second; });
    }));
    ASSERT_TRUE(runUntil([&] { return second > 0; }));
    EXPECT_EQ(first, 1);
    EXPECT_FALSE(timer.isActive());
}

TEST(KXBlockTimer, ANilBlockOnlyStops) {
    KXBlockTimer timer;
    int runs = 0;
    ASSERT_TRUE(timer.startWithTimeInterval(0.005, true, [&] { ++runs; }));
    // A null block is refused, but the running timer is stopped first. The loop has not run since
    // the first start, so runs is still 0.
    EXPECT_FALSE(timer.startWithTimeInterval(0.005, true, nullptr));
    EXPECT_FALSE(timer.isActive());
    EventLoop::main().runFor(30ms);
    EXPECT_EQ(runs, 0);
}

TEST(KXBlockTimer, DestructionStops) {
    int runs = 0;
    {
        KXBlockTimer timer;
        timer.startWithTimeInterval(0.005, true, [&] { ++runs; });
    }
    EventLoop::main().runFor(30ms);
    EXPECT_EQ(runs, 0);
}

// Seconds become whole milliseconds, kept between 1 and 4294967295. Zero, negative values and NaN
// all give 1, 0.5 gives 500, and 1e300 gives the upper limit. The limits matter because converting
// a double that does not fit an integer type is undefined.
TEST(KXRunLoopTimer, IntervalsAreBounded) {
    EXPECT_EQ(KXRunLoopTimer::intervalFor(0).count(), 1);
    EXPECT_EQ(KXRunLoopTimer::intervalFor(-3).count(), 1);
    EXPECT_EQ(KXRunLoopTimer::intervalFor(std::nan("")).count(), 1);
    EXPECT_EQ(KXRunLoopTimer::intervalFor(0.5).count(), 500);
    EXPECT_EQ(KXRunLoopTimer::intervalFor(1e300).count(), 4294967295LL);
}

}  // namespace
