// The main-thread check: silent on the main thread, an abort naming the
// object and the function on any other (the tests run with the checks on).

#include "platform/base/MainThreadChecker.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

void mainThreadOnly() { VELMORA_ASSERT_MAIN_THREAD("TheMusicThing"); }

TEST(MainThreadChecker, IsOnInTheTests) { EXPECT_TRUE(platform::mainThreadChecksEnabled()); }

TEST(MainThreadChecker, TheMainThreadPasses) {
    mainThreadOnly();
    SUCCEED();
}

TEST(MainThreadCheckerDeathTest, AnotherThreadAbortsNamingTheObjectAndTheCall) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            std::thread worker(mainThreadOnly);
            worker.join();
        },
        "TheMusicThing is main-thread only: mainThreadOnly was called on thread");
}

}  // namespace
