// The portable core's thread-start hook: a KX::RunLoop worker runs it once
// before its jobs, also a worker that was started before the hook was set.

#include "common/ClientCommon/Util/ThreadStartHook.h"

#include <gtest/gtest.h>

#include <future>

#include "common/ClientCommon/Util/RunLoop.h"

namespace {

thread_local int tlsRuns = 0;
void hook() { ++tlsRuns; }

int runsOnWorker(KX::SimpleRunLoop& loop) {
    std::promise<int> runs;
    EXPECT_TRUE(loop.postAsync([&] { runs.set_value(tlsRuns); }));
    return runs.get_future().get();
}

TEST(KXThreadStartHook, RunLoopWorkersRunTheHookOncePerSetting) {
    const auto older = KX::SimpleRunLoop::createPtr();
    ASSERT_TRUE(older);
    EXPECT_EQ(runsOnWorker(*older), 0);

    KX::setThreadStartHook(hook);
    const auto newer = KX::SimpleRunLoop::createPtr();
    ASSERT_TRUE(newer);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(runsOnWorker(*older), 1);
        EXPECT_EQ(runsOnWorker(*newer), 1);
    }
    KX::setThreadStartHook(hook);  // a new setting: once more
    EXPECT_EQ(runsOnWorker(*newer), 2);
    KX::setThreadStartHook(nullptr);
    KX::prepareCurrentThread();
    EXPECT_EQ(tlsRuns, 0);
    EXPECT_EQ(runsOnWorker(*newer), 2);
}

}  // namespace
