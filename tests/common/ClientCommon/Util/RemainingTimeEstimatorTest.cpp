#include "common/ClientCommon/Util/RemainingTimeEstimator.h"

#include <gtest/gtest.h>

#include "tests/common/ClientCommon/Util/ScriptedClock.h"

using namespace std::chrono;
using KX::Progress;
using testsupport::ScriptedClock;

TEST(RemainingTimeEstimator, SettlesInTheFirstWindowThenAveragesPerWindow) {
    ScriptedClock t;
    auto est = KX::RemainingTimeEstimator::createPtr(t.clock());
    EXPECT_EQ(est->estimateRemainingTimeInSeconds({1000, 0}), -1);  // not started
    est->restart();
    EXPECT_EQ(est->estimateRemainingTimeInSeconds({1000, 0}), -1);  // no speed yet

    t.advance(seconds(5));
    EXPECT_DOUBLE_EQ(est->estimateRemainingTimeInSeconds({1000, 500}), 500 / 50.0);  // (100 + 0) / 2
    EXPECT_DOUBLE_EQ(est->estimateRemainingTimeInSeconds({1000, 500}), 500 / 75.0);  // (100 + 50) / 2

    // 12 s: the first window closes and measures from the start.
    t.advance(seconds(7));
    double speed = (600 / 12.0 + 75) / 2;
    EXPECT_DOUBLE_EQ(est->estimateRemainingTimeInSeconds({1000, 600}), 400 / speed);
    // Inside the next window the speed stays; the estimate follows the units.
    t.advance(seconds(5));
    EXPECT_DOUBLE_EQ(est->estimateRemainingTimeInSeconds({1000, 700}), 300 / speed);
    // 10 s after the window opened: only its units count.
    t.advance(seconds(5));
    speed = (300 / 10.0 + speed) / 2;
    EXPECT_DOUBLE_EQ(est->estimateRemainingTimeInSeconds({1000, 900}), 100 / speed);
    // Done (or beyond) with a known speed: nothing left.
    EXPECT_EQ(est->estimateRemainingTimeInSeconds({1000, 1000}), 0);
    EXPECT_EQ(est->estimateRemainingTimeInSeconds({1000, 1200}), 0);

    est->stop();
    EXPECT_FALSE(est->isStarted());
    EXPECT_EQ(est->estimateRemainingTimeInSeconds({1000, 900}), -1);
}

TEST(RemainingTimeEstimator, ProgressGoingBackStartsAFreshWindow) {
    ScriptedClock t;
    auto est = KX::RemainingTimeEstimator::createPtr(t.clock());
    est->restart();
    t.advance(seconds(10));
    EXPECT_DOUBLE_EQ(est->estimateRemainingTimeInSeconds({10000, 1000}), 9000 / 50.0);  // window closed at 1000

    // A retried upload: progress drops to 200. The speed is kept...
    t.advance(seconds(2));
    EXPECT_DOUBLE_EQ(est->estimateRemainingTimeInSeconds({10000, 200}), 9800 / 50.0);
    // ...and the next window measures from 200 at that moment: 10 s later at
    // 1200, the window's speed is 100 units/s, not a wrapped-around count.
    t.advance(seconds(10));
    EXPECT_DOUBLE_EQ(est->estimateRemainingTimeInSeconds({10000, 1200}), 8800 / ((100 + 50) / 2.0));
}

TEST(RemainingTimeEstimator, ClockGoingBackRestartsTheWindow) {
    ScriptedClock t;
    auto est = KX::RemainingTimeEstimator::createPtr(t.clock());
    est->restart();
    t.advance(seconds(4));
    EXPECT_GT(est->estimateRemainingTimeInSeconds({1000, 400}), 0);
    // Before the first window closed: the speed is dropped.
    t.advance(seconds(-60));
    EXPECT_EQ(est->estimateRemainingTimeInSeconds({1000, 450}), -1);
    // A window runs from the backward step: 10 s and 500 units later, 50/s.
    t.advance(seconds(10));
    EXPECT_DOUBLE_EQ(est->estimateRemainingTimeInSeconds({1000, 950}), 50 / 25.0);  // (50 + 0) / 2
}
