/*
 * Exercises the run loop, whose single worker takes posted jobs in order and tells its handler
 * when the queue is empty. The tests steer that worker from outside: a Gate holds it inside a job
 * while the test posts, terminates or drops the loop, and a Signal tells the test how far it got.
 * What a job touches is mostly held by shared pointers copied into it, because a job can still be
 * running when the test has let go of the loop. The last test covers the count of live workers.
 */
#include "common/ClientCommon/Util/RunLoop.h"

#include <gtest/gtest.h>

#include "common/Logging/Log.h"
#include "common/Logging/RecordingLogSink.h"

#include <atomic>
#include <chrono>
#include <future>
#include <vector>

using KX::SimpleRunLoop;

namespace {

// Generous bound so that a broken loop fails the test instead of hanging it.
constexpr auto kPatience = std::chrono::seconds(20);

// A one-shot signal that a job may raise after the test has moved on: the
// job's copy keeps the shared state alive.
struct Signal {
    // Must stay above future, which is initialised from it. Copies share one promise, and a
    // promise takes a value only once, so a signal may be raised a single time, through whichever
    // copy.
    std::shared_ptr<std::promise<void>> promise = std::make_shared<std::promise<void>>();
    std::shared_future<void> future = promise->get_future().share();
    void operator()() const { promise->set_value(); }
    bool arrives() const { return future.wait_for(kPatience) == std::future_status::ready; }
};

// Blocks the worker until released; tells when it started.
struct Gate {
    Signal entered, release;
    // The job captures copies of both signals and not the Gate itself, so it does not depend on
    // the Gate's lifetime.
    KX::SimpleJob job() const {
        return [entered = entered, release = release] {
            entered();
            release.future.wait();
        };
    }
};

// Runs plain jobs and records how often it found the queue empty.
class CountingHandler : public KX::SimpleRunLoopHandler {
public:
    std::atomic<int> idle{0};
    std::function<void()> onFirstIdle;
    void onIdle() override {
        // fetch_add returns the count before the increment, so 0 marks the first call. The
        // callback is read on the worker without a lock and has to be set before the loop starts.
        if (idle.fetch_add(1) == 0 && onFirstIdle) onFirstIdle();
    }
};

}  // namespace

TEST(RunLoop, JobsPostedBeforeStartRunInOrderOnceStarted) {
    SimpleRunLoop loop;
    auto order = std::make_shared<std::vector<int>>();
    Signal done;
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(loop.postAsync([order, i] { order->push_back(i); }));
    // Posted last, so its arrival means the five pushes are over and the vector can be read
    // without a lock.
    ASSERT_TRUE(loop.postAsync(done));
    EXPECT_FALSE(loop.start(nullptr)) << "a null handler is refused";
    ASSERT_TRUE(loop.start(std::make_shared<KX::SimpleRunLoopHandler>())) << "and leaves the loop startable";
    EXPECT_FALSE(loop.start(std::make_shared<KX::SimpleRunLoopHandler>()));
    ASSERT_TRUE(done.arrives());
    EXPECT_EQ(*order, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(RunLoop, JobPostedFromOnIdleRunsWithoutAnotherWakeUp) {
    auto loop = std::make_shared<SimpleRunLoop>();
    auto handler = std::make_shared<CountingHandler>();
    Signal ran;
    // Posted while the worker holds the lock and is about to sleep: nobody
    // posts afterwards, so only a re-check before waiting runs it.
    std::weak_ptr<SimpleRunLoop> weakLoop = loop;
    // The weak pointer keeps the handler from holding its own loop alive.
    handler->onFirstIdle = [weakLoop, ran] {
        if (auto l = weakLoop.lock()) l->postAsync(ran);
    };
    ASSERT_TRUE(loop->start(handler));
    EXPECT_TRUE(ran.arrives());
}

TEST(RunLoop, OnIdleIsCalledEachTimeTheQueueRunsEmpty) {
    auto loop = std::make_shared<SimpleRunLoop>();
    auto handler = std::make_shared<CountingHandler>();
    Signal firstIdle;
    handler->onFirstIdle = firstIdle;
    ASSERT_TRUE(loop->start(handler));
    ASSERT_TRUE(firstIdle.arrives());
    // Taken before the post, so the idle call after the job raises it. The job raises its signal
    // while still running, before the worker is back at the queue, which is why the count is then
    // polled, 1 ms at a time.
    const int before = handler->idle.load();
    Signal ran;
    loop->postAsync(ran);
    ASSERT_TRUE(ran.arrives());
    // After the job the worker finds the queue empty again.
    for (int spins = 0; handler->idle.load() <= before && spins < 20000; ++spins)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_GT(handler->idle.load(), before);
}

TEST(RunLoop, TerminateRefusesPostsAndDropsQueuedJobsUnrun) {
    SimpleRunLoop loop;
    ASSERT_TRUE(loop.start(std::make_shared<KX::SimpleRunLoopHandler>()));
    Gate gate;
    loop.postAsync(gate.job());
    // Once the worker is inside the gate job, the next job is bound to stay in the queue until
    // terminate.
    ASSERT_TRUE(gate.entered.arrives());
    auto queuedRan = std::make_shared<std::atomic<bool>>(false);
    loop.postAsync([queuedRan] { *queuedRan = true; });
    // One reference is held here and one by the queued job; the drop to 1 below shows that the job
    // was destroyed, not just skipped.
    ASSERT_EQ(queuedRan.use_count(), 2);
    loop.terminate();
    EXPECT_EQ(queuedRan.use_count(), 1) << "queued jobs are destroyed at terminate";
    EXPECT_FALSE(loop.postAsync([] {}));
    // The gate job waits without a time limit, so it has to be released even though the loop is
    // terminated.
    gate.release();
    EXPECT_FALSE(queuedRan->load());
}

TEST(RunLoop, DestroyingTheLastOwnerLetsTheRunningJobFinishAndRunsNoMore) {
    auto loop = SimpleRunLoop::createPtr();
    ASSERT_TRUE(loop);
    Gate gate;
    Signal finished;
    auto laterRan = std::make_shared<std::atomic<bool>>(false);
    // The signal is raised after the gate opens, so it proves that the job ran to its end after
    // the loop had lost its owner.
    loop->postAsync([job = gate.job(), finished] {
        job();
        finished();
    });
    loop->postAsync([laterRan] { *laterRan = true; });
    ASSERT_TRUE(gate.entered.arrives());
    // Returns while the job is still blocked. If destruction waited for the worker, the release on
    // the next line would never be reached.
    loop.reset();
    gate.release();
    EXPECT_TRUE(finished.arrives());
    EXPECT_FALSE(laterRan->load());
}

TEST(RunLoop, JobsFromSeveralThreadsRunOneAtATimeInEachThreadsOrder) {
    auto loop = SimpleRunLoop::createPtr();
    ASSERT_TRUE(loop);
    constexpr int kPerThread = 2000;
    struct Shared {
        std::atomic<int> running{0};
        std::atomic<bool> overlapped{false};
        std::vector<int> seen[2];
    };
    auto shared = std::make_shared<Shared>();
    auto post = [&](int who) {
        for (int i = 0; i < kPerThread; ++i)
            loop->postAsync([shared, who, i] {
                // A count other than 0 before the increment means another job is inside. The plain
                // vectors rely on the same rule, as they have no lock.
                if (shared->running.fetch_add(1) != 0) shared->overlapped = true;
                shared->seen[who].push_back(i);
                shared->running.fetch_sub(1);
            });
    };
    std::thread a(post, 0), b(post, 1);
    // Both threads have posted everything before the last signal is queued, so its arrival means
    // that all 4000 jobs are done.
    a.join();
    b.join();
    Signal drained;
    loop->postAsync(drained);
    ASSERT_TRUE(drained.arrives());
    EXPECT_FALSE(shared->overlapped.load());
    for (auto& s : shared->seen) {
        ASSERT_EQ(s.size(), static_cast<size_t>(kPerThread));
        for (int i = 0; i < kPerThread; ++i) ASSERT_EQ(s[i], i);
    }
}

TEST(RunLoop, AJobThatThrowsOrIsEmptyDoesNotEndTheWorkerAndEachThrowIsLogged) {
    auto recorder = std::make_shared<KX::Log::RecordingLogSink>();
    const KX::Log::ScopedSink installed(KX::Log::Channel::Service, recorder);
    auto loop = SimpleRunLoop::createPtr();
    ASSERT_TRUE(loop);
    Signal after;
    loop->postAsync([] { throw std::runtime_error("job failure"); });
    loop->postAsync(KX::SimpleJob());
    // An int is not a std::exception, so a catch clause for that type alone would let it end the
    // worker.
    loop->postAsync([] { throw 7; });
    loop->postAsync(after);
    EXPECT_TRUE(after.arrives());
    const auto records = recorder->records();
    // Three bad jobs but two records: the empty job is passed over without a log entry.
    ASSERT_EQ(records.size(), 2u);
    for (const auto& record : records) EXPECT_EQ(record.level, LogLevelError) << record.text;
    EXPECT_NE(records[0].text.find("job failure"), std::string::npos) << records[0].text;
}

namespace {

// A worker counts until it has let go of its handler: a program that ends
// waits for the last one.
TEST(RunLoopWorkers, AWorkerCountsUntilItsLoopHasEnded) {
    // The count covers the whole process, and workers of earlier tests may still be ending;
    // without this wait the count of 1 below could include them.
    ASSERT_TRUE(KX::RunLoopWorkers::waitUntilNone(std::chrono::seconds(60)));
    std::mutex mutex;
    std::condition_variable changed;
    bool started = false, released = false;
    auto loop = KX::SimpleRunLoop::createPtr();
    ASSERT_TRUE(loop);
    // The job uses this test's locals by reference, so the worker must be done with them before
    // the test returns.
    ASSERT_TRUE(loop->postAsync([&] {
        std::unique_lock lock(mutex);
        started = true;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
    }));
    {
        std::unique_lock lock(mutex);
        // Waits until the job is running; dropped earlier, it could be discarded from the queue
        // and would hold no worker.
        changed.wait(lock, [&] { return started; });
    }
    EXPECT_EQ(KX::RunLoopWorkers::running(), 1u);
    loop.reset();  // terminated: the worker ends after its job
    // The job still waits for released, so the worker cannot end and this short wait has to time
    // out.
    EXPECT_FALSE(KX::RunLoopWorkers::waitUntilNone(std::chrono::milliseconds(50)));
    {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
    EXPECT_TRUE(KX::RunLoopWorkers::waitUntilNone(std::chrono::seconds(60)));
    EXPECT_EQ(KX::RunLoopWorkers::running(), 0u);
}

}  // namespace
