/*
 * Checks a loop that runs an armed task once, after a delay, on a thread of its own. The tests arm
 * it with restart(), then wait on a promise or poll a counter with generous limits, so a slow
 * machine does not fail them. To show that a task does not run, they sleep past its delay and look
 * at the counter.
 */
#include "common/ClientCommon/WebDAV/HeartbeatLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

using Loop = WebDav::Connection::HeartbeatLoop;
using namespace std::chrono_literals;

TEST(WebDavHeartbeatLoop, RestartRefusesAnEmptyTaskAndATerminatedLoop) {
    auto loop = Loop::createPtr();
    EXPECT_FALSE(loop->restart({}, 10));
    // The long delay keeps the task from running before terminate() is called.
    EXPECT_TRUE(loop->restart([] {}, 100000));
    loop->terminate();
    EXPECT_FALSE(loop->restart([] {}, 0));
}

TEST(WebDavHeartbeatLoop, RunsOnceOnItsOwnThread) {
    auto loop = Loop::createPtr();
    std::atomic<int> runs{0};
    std::promise<std::thread::id> ran;
    ASSERT_TRUE(loop->restart(
        [&] {
            // Only the first run may set the promise, since a second set_value() would throw. A
            // repeated run shows up in the counter instead.
            if (++runs == 1) ran.set_value(std::this_thread::get_id());
        },
        20));
    auto future = ran.get_future();
    ASSERT_EQ(future.wait_for(60s), std::future_status::ready);
    EXPECT_NE(future.get(), std::this_thread::get_id());
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(runs, 1);
}

TEST(WebDavHeartbeatLoop, ReArmingReplacesTheTaskAndStopDisarms) {
    auto loop = Loop::createPtr();
    std::atomic<int> first{0}, second{0};
    ASSERT_TRUE(loop->restart([&] { ++first; }, 300));
    ASSERT_TRUE(loop->restart([&] { ++second; }, 300));
    // Waits at most 6000 times 10 ms, one minute, and stops as soon as the second task has run.
    for (int i = 0; i < 6000 && second == 0; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(first, 0);

    std::atomic<int> stopped{0};
    ASSERT_TRUE(loop->restart([&] { ++stopped; }, 200));
    loop->stop();
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(stopped, 0);
}

TEST(WebDavHeartbeatLoop, TerminateDropsTheArmedTask) {
    std::atomic<int> runs{0};
    auto holder = std::make_shared<int>(0);
    std::weak_ptr<int> watch = holder;
    {
        auto loop = Loop::createPtr();
        ASSERT_TRUE(loop->restart([&runs, holder] { ++runs; }, 100));
        // Now only the armed task's capture holds the integer, so the weak pointer expires exactly
        // when that task is destroyed.
        holder.reset();
        loop->terminate();
        EXPECT_TRUE(watch.expired());  // the task and what it held are gone
    }
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(runs, 0);
}

// A task may re-arm its own loop, and may release the last hold on it.
TEST(WebDavHeartbeatLoop, TaskReArmsAndMayDestroyItsLoop) {
    auto loop = Loop::createPtr();
    std::atomic<int> runs{0};
    std::promise<void> done;
    std::function<void()> task;
    // A weak pointer lets the task reach its loop without keeping it alive.
    std::weak_ptr<Loop> weak = loop;
    task = [&] {
        if (++runs < 3) {
            if (auto l = weak.lock()) l->restart(task, 1);
        } else {
            done.set_value();
        }
    };
    ASSERT_TRUE(loop->restart(task, 1));
    ASSERT_EQ(done.get_future().wait_for(60s), std::future_status::ready);
    EXPECT_EQ(runs, 3);

    std::promise<void> destroyed;
    auto owner = std::make_shared<std::shared_ptr<Loop>>(Loop::createPtr());
    std::shared_ptr<Loop> self = *owner;
    ASSERT_TRUE(self->restart(
        [owner, &destroyed] {
            owner->reset();
            destroyed.set_value();
        },
        1));
    // After this the only hold on the loop is the one inside owner, which the task gives up while
    // it runs.
    self.reset();
    ASSERT_EQ(destroyed.get_future().wait_for(60s), std::future_status::ready);
}
