// The platform layer's thread-start hook: every thread the layer starts runs
// the hook once before its work, also a pool thread that was started before
// the hook was set, and a new setting is run once more by each thread.

#include "platform/base/ThreadStartHook.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>

#include <atomic>
#include <future>
#include <set>
#include <string>
#include <thread>

#include "platform/base/EventLoop.h"
#include "platform/base/TaskQueue.h"

namespace {

thread_local int tlsFirst = 0, tlsSecond = 0;
void firstHook() { ++tlsFirst; }
void secondHook() { ++tlsSecond; }

// How often each hook ran on the thread that ran the task, as seen by a task.
std::pair<int, int> onPool(const std::shared_ptr<platform::TaskQueue>& queue) {
    std::pair<int, int> seen;
    EXPECT_TRUE(queue->postAndWait([&] { seen = {tlsFirst, tlsSecond}; }));
    return seen;
}

TEST(ThreadStartHook, EveryThreadOfTheLayerRunsTheHookOncePerSetting) {
    auto queue = platform::TaskQueue::create("hook", 4);
    EXPECT_EQ(onPool(queue), std::make_pair(0, 0));  // a pool thread older than the hook

    platform::setThreadStartHook(firstHook);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(onPool(queue), std::make_pair(1, 0));
    {
        platform::Thread thread("hook");
        std::promise<std::pair<int, int>> seen;
        thread.post([&] { seen.set_value({tlsFirst, tlsSecond}); });
        EXPECT_EQ(seen.get_future().get(), std::make_pair(1, 0));
    }
    // A thread the layer did not start runs no hook by itself.
    std::thread([] { EXPECT_EQ(tlsFirst, 0); }).join();

    platform::setThreadStartHook(secondHook);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(onPool(queue).second, 1);

    platform::setThreadStartHook(nullptr);
    const int before = onPool(queue).second;
    platform::setThreadStartHook(nullptr);
    EXPECT_EQ(onPool(queue).second, before);
}

std::atomic<bool> gRanOnGLibWorker{false};
void recordGLibWorker() {
    char name[16] = {};
    prctl(PR_GET_NAME, name);
    if (std::string(name) == "gmain") gRanOnGLibWorker = true;
}

// GLib's worker thread is GLib's, not ours, and runs each hook as well.
TEST(ThreadStartHook, GLibsWorkerThreadRunsTheHookToo) {
    platform::setThreadStartHook(recordGLibWorker);
    EXPECT_TRUE(platform::EventLoop::main().runUntil([] { return gRanOnGLibWorker.load(); }, std::chrono::seconds(10)));
    platform::setThreadStartHook(nullptr);
}

}  // namespace
