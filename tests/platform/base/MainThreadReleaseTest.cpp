// Objects that die on the main thread whoever lets go of them last
// (makeMainThreadShared, releaseOnMainThread), and the end of a program that
// runs what the pool's tasks handed back (TaskQueue::finishPoolWork).

#include "platform/base/MainThreadRelease.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <string>

#include "platform/base/EventLoop.h"
#include "platform/base/TaskQueue.h"

using namespace std::chrono_literals;
using platform::CancelToken;
using platform::EventLoop;
using platform::TaskQueue;

namespace {

// Records the thread it dies on.
struct DiesSomewhere {
    explicit DiesSomewhere(std::atomic<int>* onMain, std::atomic<int>* elsewhere)
        : onMain_(onMain), elsewhere_(elsewhere) {}
    ~DiesSomewhere() { ++*(platform::isMainThread() ? onMain_ : elsewhere_); }
    std::atomic<int>* onMain_;
    std::atomic<int>* elsewhere_;
};

// The ways a task can be the last owner of an object: it ran, it ran and has
// a reply, its queue was cancelled before it ran, its token was.
enum class LastOwner { Task, TaskWithReply, DroppedByCancel, DroppedByToken };

// The blocker's start and the test's go-ahead.
struct Turns {
    std::promise<void> started, go;
};

void postAsLastOwner(LastOwner way, const std::shared_ptr<TaskQueue>& queue, std::shared_ptr<DiesSomewhere> object,
                     const std::shared_ptr<Turns>& turns) {
    auto hold = [object = std::move(object)] { (void)object; };
    switch (way) {
        case LastOwner::Task: queue->post(std::move(hold)); break;
        case LastOwner::TaskWithReply: queue->postWithReply(std::move(hold), [] {}); break;
        case LastOwner::DroppedByCancel:
        case LastOwner::DroppedByToken: {
            // A blocker holds the queue while the holder waits behind it.
            queue->post([turns, go = turns->go.get_future().share()] {
                turns->started.set_value();
                go.wait();
            });
            CancelToken token;
            if (way == LastOwner::DroppedByToken)
                queue->post(std::move(hold), token);
            else
                queue->post(std::move(hold));
            turns->started.get_future().wait();
            if (way == LastOwner::DroppedByToken)
                token.cancel();
            else
                queue->cancel();
            turns->go.set_value();
            return;
        }
    }
}

}  // namespace

// Whatever kind of task holds the last share, an object made with
// makeMainThreadShared dies on the main thread: on the main loop's next pass
// while it runs, or at the program's end (finishPoolWork) once it no longer does.
TEST(MainThreadRelease, AnObjectLetGoByAnyTaskDiesOnTheMainThread) {
    for (const bool loopRuns : {true, false})
        for (const LastOwner way :
             {LastOwner::Task, LastOwner::TaskWithReply, LastOwner::DroppedByCancel, LastOwner::DroppedByToken}) {
            SCOPED_TRACE(std::string(loopRuns ? "loop runs, " : "loop stopped, ") + "way " +
                         std::to_string(static_cast<int>(way)));
            std::atomic<int> onMain{0}, elsewhere{0};
            auto queue = TaskQueue::create("main-thread-release");
            postAsLastOwner(way, queue, platform::makeMainThreadShared(new DiesSomewhere(&onMain, &elsewhere)),
                            std::make_shared<Turns>());
            if (loopRuns) {
                EXPECT_TRUE(EventLoop::main().runUntil([&] { return onMain + elsewhere > 0; }, 30s));
            } else {
                ASSERT_TRUE(TaskQueue::finishPoolWork(30s).has_value());
            }
            EXPECT_EQ(onMain, 1);
            EXPECT_EQ(elsewhere, 0);
            ASSERT_TRUE(TaskQueue::waitUntilPoolIdle(30s));
            EventLoop::main().drain();
        }
}

TEST(MainThreadRelease, OnTheMainThreadTheLastShareLetsGoAtOnce) {
    std::atomic<int> onMain{0}, elsewhere{0};
    auto object = platform::makeMainThreadShared(new DiesSomewhere(&onMain, &elsewhere));
    object.reset();
    EXPECT_EQ(onMain, 1);
    auto handed = std::make_shared<DiesSomewhere>(&onMain, &elsewhere);
    platform::releaseOnMainThread(std::move(handed));
    EXPECT_EQ(onMain, 2);
    EXPECT_EQ(elsewhere, 0);
}

TEST(MainThreadRelease, AShareHandedOverFromATaskIsLetGoOnTheMainThread) {
    std::atomic<int> onMain{0}, elsewhere{0};
    auto object = std::make_shared<DiesSomewhere>(&onMain, &elsewhere);
    auto queue = TaskQueue::create("hand-over");
    queue->post([object]() mutable { platform::releaseOnMainThread(std::move(object)); });
    object.reset();
    ASSERT_TRUE(TaskQueue::finishPoolWork(30s).has_value());
    EXPECT_EQ(onMain, 1);
    EXPECT_EQ(elsewhere, 0);
}
