/*
 * Checks TaskQueue with real pool threads and real time: posting order, width, replies,
 * cancellation, delays, and waiting for the pool to be idle. Tests hold tasks at a Gate or
 * condition variable, so that an order of events is forced rather than hoped for. Results are read
 * after postAndWait, which on a serial queue comes back behind everything posted earlier, or while
 * the main EventLoop runs. Replies to posts from the test's thread need that loop to run. The test
 * delay is set through a static call and so has to be put back to zero after use.
 */
#include "platform/base/EventLoop.h"
#include "platform/base/TaskQueue.h"
#include "tests/platform/base/Gate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using platform::CancelToken;
using platform::EventLoop;
using platform::TaskQueue;
using testsupport::Gate;

// No width is given to create(), and the test expects that to mean one task at a time. The empty
// postAndWait at the end is the barrier: it is queued behind the 200 tasks, so once it returns
// they have finished and the unguarded vector can be read.
TEST(TaskQueue, SerialQueueRunsInPostingOrderOneAtATimeOffTheCaller) {
    auto queue = TaskQueue::create("serial");
    std::vector<int> order;  // touched only by the queue's tasks, one at a time
    std::atomic<int> inside{0}, most{0};
    const auto caller = std::this_thread::get_id();
    std::atomic<bool> onCaller{false};
    for (int i = 0; i < 200; ++i)
        queue->post([&, i] {
            const int now = ++inside;
            most = std::max(most.load(), now);
            if (std::this_thread::get_id() == caller) onCaller = true;
            order.push_back(i);
            --inside;
        });
    EXPECT_TRUE(queue->postAndWait([] {}));
    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(order[i], i);
    EXPECT_EQ(most.load(), 1);
    EXPECT_FALSE(onCaller.load());
}

// Nine tasks compete for three places. Each waits at the gate, which the first task to count three
// inside opens, so a peak of 3 shows real overlap and a peak of 4 would show the width being
// exceeded. The two-second limit on the gate lets the tasks finish even if three never meet; the
// peak then fails the test.
TEST(TaskQueue, WideQueueRunsUpToItsWidthAtOnceAndNoMore) {
    auto queue = TaskQueue::create("wide", 3);
    std::atomic<int> inside{0}, most{0}, done{0};
    Gate gate;
    for (int i = 0; i < 9; ++i)
        queue->post([&] {
            const int now = ++inside;
            int seen = most.load();
            // Raises the peak without losing a higher one. A failed exchange reloads seen: with
            // now 2 and seen 1, if another task has just stored 3, seen becomes 3 and the loop
            // ends without writing.
            while (now > seen && !most.compare_exchange_weak(seen, now)) {
            }
            if (now == 3) gate.open();  // three side by side: all may go
            gate.wait(2s);
            --inside;
            ++done;
        });
    EventLoop::main().runUntil([&] { return done == 9; }, 10s);
    EXPECT_EQ(done.load(), 9);
    EXPECT_EQ(most.load(), 3);
}

// The reply's flags can be plain bools because the reply is expected on the main loop, the same
// thread that polls them. taskRan is written on a pool thread and is therefore atomic.
TEST(TaskQueue, ReplyRunsOnThePostersEventLoopAfterTheTask) {
    auto queue = TaskQueue::create("reply");
    std::atomic<bool> taskRan{false};
    bool replyRan = false, replyOnMain = false, replySawTask = false;
    queue->postWithReply([&] { taskRan = true; },
                         [&] {
                             replyRan = true;
                             replyOnMain = EventLoop::main().isCurrent();
                             replySawTask = taskRan;
                         });
    EXPECT_TRUE(EventLoop::main().runUntil([&] { return replyRan; }, 5s));
    EXPECT_TRUE(replyOnMain);
    EXPECT_TRUE(replySawTask);
}

TEST(TaskQueue, ReplyFromAQueueTaskComesBackToThatQueue) {
    auto home = TaskQueue::create("home");
    auto worker = TaskQueue::create("worker");
    std::atomic<bool> done{false}, replyOnHome{false};
    home->post([&] {
        worker->postWithReply([] {},
                              [&] {
                                  // Stored before done, since the test's thread reads it as soon
                                  // as it sees done.
                                  replyOnHome = home->isCurrent();
                                  done = true;
                              });
    });
    EventLoop::main().runUntil([&] { return done.load(); }, 5s);
    EXPECT_TRUE(done);
    EXPECT_TRUE(replyOnHome);
}

// The first task blocks the serial queue, so the later posts are certain to be unstarted when
// cancel() comes. Waiting for started matters as much: cancelling before the first task had begun
// could drop it, and sawCancel would stay false.
TEST(TaskQueue, CancelDropsWhatHasNotStartedAndTellsTheRunningTask) {
    auto queue = TaskQueue::create("cancel");
    Gate started, release;
    std::atomic<bool> sawCancel{false};
    std::atomic<int> laterRan{0};
    bool replyRan = false;
    queue->post([&] {
        started.open();
        release.wait();
        sawCancel = TaskQueue::currentTaskCancelled();
    });
    queue->postWithReply([&] { ++laterRan; }, [&] { replyRan = true; });
    queue->post([&] { ++laterRan; });
    ASSERT_TRUE(started.wait());
    EXPECT_FALSE(queue->isCancelled());
    queue->cancel();
    release.open();
    EXPECT_TRUE(queue->isCancelled());
    queue->post([&] { ++laterRan; });
    EXPECT_FALSE(queue->postAndWait([&] { ++laterRan; }));  // dropped, and says so
    // Gives the released task time to record what it saw, and a reply that was wrongly kept time
    // to show itself on this loop.
    EventLoop::main().runFor(100ms);
    EXPECT_TRUE(sawCancel);
    EXPECT_EQ(laterRan.load(), 0);
    EXPECT_FALSE(replyRan);
}

TEST(TaskQueue, TokenCancelsOnlyItsOwnPosts) {
    auto queue = TaskQueue::create("token");
    Gate release;
    CancelToken token;
    std::vector<std::string> ran;
    std::atomic<bool> tokenSeenInside{false};
    // Keeps the serial queue busy until the token is cancelled, so the token's task cannot have
    // had its turn before that.
    queue->post([&] { release.wait(); });
    queue->post([&] { ran.push_back("token"); }, token);
    queue->post([&] { ran.push_back("plain"); });
    token.cancel();
    release.open();
    EXPECT_TRUE(queue->postAndWait([] {}));
    EXPECT_EQ(ran, std::vector<std::string>{"plain"});
    EXPECT_FALSE(queue->isCancelled());

    // A token cancelled while its task runs is seen at the task's next poll.
    CancelToken running;
    Gate started, go;
    queue->post(
        [&] {
            started.open();
            go.wait();
            // The queue itself is not cancelled here, so a true answer can only come from the
            // token given with this post.
            tokenSeenInside = TaskQueue::currentTaskCancelled();
        },
        running);
    ASSERT_TRUE(started.wait());
    running.cancel();
    go.open();
    EXPECT_TRUE(queue->postAndWait([] {}));
    EXPECT_TRUE(tokenSeenInside);
}

// The tasks are posted in the order 120 ms, 60 ms, at once, and append 2, 1 and 0. Running by
// posting order would give 2, 1, 0; running by due time gives 0, 1, 2. The mutex is needed because
// the test's thread looks at the vector while tasks may still be appending.
TEST(TaskQueue, DelayedPostsRunNoEarlierThanTheirDelayInDueOrder) {
    auto queue = TaskQueue::create("delay");
    std::mutex m;
    std::vector<int> order;
    // Taken before the posts, so the measured time cannot be shorter than the delay that was
    // really kept. The cast to milliseconds cuts off fractions: 59.9 counts as 59 and fails, 60.9
    // counts as 60 and passes.
    const auto start = std::chrono::steady_clock::now();
    std::atomic<long long> firstAfterMs{0};
    queue->postDelayed(120ms, [&] {
        std::lock_guard g(m);
        order.push_back(2);
    });
    queue->postDelayed(60ms, [&] {
        firstAfterMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        std::lock_guard g(m);
        order.push_back(1);
    });
    queue->post([&] {
        std::lock_guard g(m);
        order.push_back(0);
    });
    CancelToken token;
    queue->postDelayed(
        30ms, [&] { order.push_back(99); }, token);
    token.cancel();
    EventLoop::main().runUntil(
        [&] {
            std::lock_guard g(m);
            return order.size() >= 3;
        },
        5s);
    // Three entries end the wait above; this leaves room for an unwanted fourth, such as the 99 of
    // the cancelled post.
    EventLoop::main().runFor(50ms);
    std::lock_guard g(m);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    EXPECT_GE(firstAfterMs.load(), 60);
}

TEST(TaskQueue, QueueReleasedFromItsOwnTaskFinishesWhatWasPosted) {
    auto queue = TaskQueue::create("self-release");
    std::atomic<int> ran{0};
    Gate gate;
    // A second handle on the heap, so that a task can give it up. The test's own handle is reset
    // before the gate opens, which makes the delete inside the task the last release, with another
    // task still queued behind it.
    auto* holder = new std::shared_ptr<TaskQueue>(queue);
    queue->post([&, holder] {
        gate.wait();
        delete holder;  // the last handle goes inside the queue's own task
        ++ran;
    });
    queue->post([&] { ++ran; });
    queue.reset();
    gate.open();
    EventLoop::main().runUntil([&] { return ran == 2; }, 5s);
    EXPECT_EQ(ran.load(), 2);
}

// An exception that left a pool thread's function would end the whole program, so reaching the
// second task already shows that it was caught on the way.
TEST(TaskQueue, ThrowingTaskIsContainedAndTheQueueGoesOn) {
    auto queue = TaskQueue::create("throws");
    std::atomic<bool> next{false};
    queue->post([] { throw std::runtime_error("boom"); });
    queue->post([&] { next = true; });
    EXPECT_TRUE(queue->postAndWait([] {}));
    EXPECT_TRUE(next);
}

// A task that waited for a later task of its own serial queue would wait for ever, hence the
// logic_error. The task catches it itself, so the outer postAndWait still answers true.
TEST(TaskQueue, PostAndWaitOnItsOwnQueueIsRefused) {
    auto queue = TaskQueue::create("self-wait");
    std::atomic<bool> refused{false};
    EXPECT_TRUE(queue->postAndWait([&] {
        try {
            queue->postAndWait([] {});
        } catch (const std::logic_error&) {
            refused = true;
        }
    }));
    EXPECT_TRUE(refused);
    EXPECT_EQ(TaskQueue::current(), nullptr);
}

TEST(TaskQueue, BlockingTasksDoNotStarveOtherQueues) {
    // Twenty queues each block a pool thread until the last one has run: the
    // pool must grow past the machine's core count for that to happen.
    constexpr int kQueues = 20;
    Gate allStarted;
    std::atomic<int> started{0};
    std::vector<std::shared_ptr<TaskQueue>> queues;
    for (int i = 0; i < kQueues; ++i) {
        queues.push_back(TaskQueue::create("block-" + std::to_string(i)));
        queues.back()->post([&] {
            // The increment gives each task its own number, so exactly one of them sees 20 and
            // opens the gate.
            if (++started == kQueues) allStarted.open();
            allStarted.wait(10s);
        });
    }
    EXPECT_TRUE(allStarted.wait(10s));
    // Also keeps the gate and the counter alive long enough: the blocking tasks hold references to
    // them, and each wait returns only after that queue's task has ended.
    for (auto& q : queues) EXPECT_TRUE(q->postAndWait([] {}));
}

namespace {

// A program that ends waits for the pool: the running task first, then true.
TEST(TaskQueuePoolIdle, WaitsForTheRunningTaskThenAnswersTrue) {
    std::mutex mutex;
    std::condition_variable changed;
    bool started = false, released = false, done = false;
    auto queue = platform::TaskQueue::create("pool-idle");
    queue->post([&] {
        std::unique_lock lock(mutex);
        started = true;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
        done = true;
    });
    {
        // Without this the idle check could come before the task has started. The task's own wait
        // gives up the mutex, which lets this thread take it.
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return started; });
    }
    // The task cannot end before released is set, so the 50 ms run out and the answer is false.
    EXPECT_FALSE(platform::TaskQueue::waitUntilPoolIdle(std::chrono::milliseconds(50)));
    {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
    EXPECT_TRUE(platform::TaskQueue::waitUntilPoolIdle(std::chrono::seconds(60)));
    std::lock_guard lock(mutex);
    EXPECT_TRUE(done);
}

TEST(TaskQueuePoolIdle, IsRefusedInsideATask) {
    auto queue = platform::TaskQueue::create("pool-idle-inside");
    bool threw = false;
    // postAndWait returns after the task has ended, so threw needs no lock or atomic.
    queue->postAndWait([&] {
        try {
            platform::TaskQueue::waitUntilPoolIdle(std::chrono::milliseconds(1));
        } catch (const std::logic_error&) {
            threw = true;
        }
    });
    EXPECT_TRUE(threw);
}

}  // namespace

// A task's captures are gone before its reply runs: the reply's side never
// races the pool for the last share.
TEST(TaskQueue, ATaskWithAReplyLetsGoOfItsCapturesBeforeTheReplyRuns) {
    // The share is moved into the task, which leaves the task as the only owner; the weak pointer
    // then tells whether the captures are gone without keeping them alive.
    auto object = std::make_shared<int>(0);
    const std::weak_ptr<int> weak = object;
    bool replyRan = false, goneAtReply = false;
    TaskQueue::create("reply-after-release")
        ->postWithReply([object = std::move(object)] { (void)object; },
                        [&] {
                            replyRan = true;
                            goneAtReply = weak.expired();
                        });
    EXPECT_TRUE(EventLoop::main().runUntil([&] { return replyRan; }, 30s));
    EXPECT_TRUE(goneAtReply);
}

// The test hook holds each task back before it runs and before its captures go.
TEST(TaskQueue, TheTestDelayHoldsEachTaskBackBeforeAndAfterItRuns) {
    TaskQueue::setTestDelay(200ms);
    auto object = std::make_shared<int>(0);
    const std::weak_ptr<int> weak = object;
    std::atomic<bool> ran{false};
    const auto start = std::chrono::steady_clock::now();
    // The queue's handle is a temporary that goes at the end of this statement, so the wait for
    // the idle pool is what covers both the run and the release of the captures.
    TaskQueue::create("held-back")->post([object = std::move(object), &ran] { ran = true; });
    ASSERT_TRUE(TaskQueue::waitUntilPoolIdle(30s));
    TaskQueue::setTestDelay(0ms);
    EXPECT_TRUE(ran);
    EXPECT_TRUE(weak.expired());
    // 200 ms before the run and 200 ms before the captures go make 400 ms at least.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 400ms);
}
