/*
 * Drives the calculator with a scripted clock and checks that it gives -1 whenever no valid time
 * can be told.
 */
#include "common/ClientCommon/Util/ElapsedTimeCalculator.h"

#include <gtest/gtest.h>

#include "tests/common/ClientCommon/Util/ScriptedClock.h"

using namespace std::chrono;
using testsupport::ScriptedClock;

TEST(ElapsedTimeCalculator, CountsWholeMillisecondsAndRefusesABackwardClock) {
    ScriptedClock t;
    auto calc = KX::ElapsedTimeCalculator::createPtr(t.clock());
    EXPECT_FALSE(calc->isStarted());
    EXPECT_EQ(calc->elapsedTimeInSeconds(), -1);
    calc->restart();
    EXPECT_TRUE(calc->isStarted());
    EXPECT_EQ(calc->elapsedTimeInSeconds(), 0);
    // 1999900 microseconds are 1999.9 ms; the fraction is cut off, not rounded, which leaves 1.999
    // s.
    t.advance(microseconds(1999900));
    EXPECT_DOUBLE_EQ(calc->elapsedTimeInSeconds(), 1.999);
    // Now about 3 s before the start.
    t.advance(seconds(-5));
    EXPECT_EQ(calc->elapsedTimeInSeconds(), -1);
    calc->stop();
    EXPECT_EQ(calc->elapsedTimeInSeconds(), -1);
}
