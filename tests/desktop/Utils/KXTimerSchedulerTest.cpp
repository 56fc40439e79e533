/*
 * Checks a timer that reports to a delegate object instead of running a block. The scheduler does
 * not keep its delegate alive, so each test that needs calls holds the Recorder itself. Firing
 * comes from the main event loop, which the tests run until a count or state changes. The
 * Recorder's onFire hook lets a test act from inside the call, such as restarting or destroying
 * the scheduler. A delegate has to be set before the start, or the start is refused.
 */
#include "desktop/Utils/KXTimerScheduler.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/base/EventLoop.h"

namespace {

using namespace std::chrono_literals;
using platform::EventLoop;

// Counts before it runs the hook, so onFire sees the number of the current call. Nothing follows
// the hook, because by then the scheduler reference may point to a destroyed object.
struct Recorder : KXTimerSchedulerDelegate {
    int fired = 0;
    std::function<void(KXTimerScheduler&)> onFire;
    void schedulerDidFireTimer(KXTimerScheduler& scheduler) override {
        ++fired;
        if (onFire) onFire(scheduler);
    }
};

// Gives up after 10 seconds, so a timer that never fires fails the test instead of hanging it.
bool runUntil(const std::function<bool()>& done) { return EventLoop::main().runUntil(done, 10s); }

TEST(KXTimerScheduler, WithoutADelegateSchedulesNothing) {
    KXTimerScheduler scheduler;
    EXPECT_FALSE(scheduler.startWithTimeInterval(0.005, true));
    EXPECT_FALSE(scheduler.isActive());
}

TEST(KXTimerScheduler, OneShotTellsTheDelegateOnceThenStops) {
    auto delegate = std::make_shared<Recorder>();
    KXTimerScheduler scheduler;
    scheduler.setDelegate(delegate);
    ASSERT_TRUE(scheduler.startWithTimeInterval(0.005, false));
    ASSERT_TRUE(runUntil([&] { return delegate->fired > 0; }));
    EXPECT_FALSE(scheduler.isActive());
    EventLoop::main().runFor(30ms);
    EXPECT_EQ(delegate->fired, 1);
}

TEST(KXTimerScheduler, RepeatsUntilTheDelegateIsCleared) {
    auto delegate = std::make_shared<Recorder>();
    KXTimerScheduler scheduler;
    scheduler.setDelegate(delegate);
    ASSERT_TRUE(scheduler.startWithTimeInterval(0.005, true));
    ASSERT_TRUE(runUntil([&] { return delegate->fired >= 3; }));
    EXPECT_TRUE(scheduler.isActive());
    // Clearing the delegate stops the repeating timer at once, without waiting for another
    // interval.
    scheduler.setDelegate({});
    EXPECT_FALSE(scheduler.isActive());
}

// A one-shot timer whose delegate starts a new one keeps the new one.
TEST(KXTimerScheduler, ADelegateMayRestartFromTheCall) {
    auto delegate = std::make_shared<Recorder>();
    delegate->onFire = [&](KXTimerScheduler& s) {
        // Only the first call restarts: fired is 1 there and 2 in the next one, so the chain ends
        // after two shots and the scheduler becomes inactive.
        if (delegate->fired == 1) s.startWithTimeInterval(0.005, false);
    };
    KXTimerScheduler scheduler;
    scheduler.setDelegate(delegate);
    ASSERT_TRUE(scheduler.startWithTimeInterval(0.005, false));
    ASSERT_TRUE(runUntil([&] { return delegate->fired >= 2; }));
    EXPECT_FALSE(scheduler.isActive());
}

// A delegate that is gone is never called; the timer stops.
TEST(KXTimerScheduler, ADelegateThatIsGoneFiresIntoNothing) {
    auto delegate = std::make_shared<Recorder>();
    KXTimerScheduler scheduler;
    scheduler.setDelegate(delegate);
    ASSERT_TRUE(scheduler.startWithTimeInterval(0.005, true));
    // The loop has not run yet, so the delegate goes before the first shot. The scheduler notices
    // this when the timer fires, which is why the test waits for isActive() to change.
    delegate.reset();
    ASSERT_TRUE(runUntil([&] { return !scheduler.isActive(); }));
}

TEST(KXTimerScheduler, TheDelegateMayDestroyTheScheduler) {
    auto delegate = std::make_shared<Recorder>();
    auto scheduler = std::make_unique<KXTimerScheduler>();
    // The hook captures the unique_ptr by reference and destroys the scheduler while its own call
    // is still on the stack.
    delegate->onFire = [&](KXTimerScheduler&) { scheduler.reset(); };
    scheduler->setDelegate(delegate);
    ASSERT_TRUE(scheduler->startWithTimeInterval(0.005, true));
    ASSERT_TRUE(runUntil([&] { return delegate->fired > 0; }));
    EventLoop::main().runFor(30ms);
    EXPECT_EQ(delegate->fired, 1);
}

}  // namespace
