// Objects that die on the main thread whoever lets go of them last
// (makeMainThreadShared, releaseOnMainThread), and the end of a program that
// runs what the pool's tasks handed back (TaskQueue::finishPoolWork).

#include "platform/base/MainThreadRelease.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "platform/base/EventLoop.h"
#include "platform/base/TaskQueue.h"

using namespace std::chrono_literals;
using platform::CancelToken;
using platform::EventLoop;
using platform::TaskQueue;

namespace {

// A gate a task can wait at until the test opens it.
class Gate {
public:
    void open() {
        std::lock_guard lock(m_);
        open_ = true;
        cv_.notify_all();
    }
    bool wait(std::chrono::milliseconds limit = 5s) {
        std::unique_lock lock(m_);
        return cv_.wait_for(lock, limit, [this] { return open_; });
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool open_ = false;
};

}  // namespace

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

void postAsLastOwner(LastOwner way, const std::shared_ptr<TaskQueue>& queue, std::shared_ptr<DiesSomewhere> object,
                     Gate& started, Gate& go) {
    auto hold = [object = std::move(object)] { (void)object; };
    switch (way) {
        case LastOwner::Task: queue->post(std::move(hold)); break;
        case LastOwner::TaskWithReply: queue->postWithReply(std::move(hold), [] {}); break;
        case LastOwner::DroppedByCancel:
        case LastOwner::DroppedByToken: {
            // A blocker holds the queue while the holder waits behind it.
            queue->post([&started, &go] {
                started.open();
                go.wait();
            });
            CancelToken token;
            if (way == LastOwner::DroppedByToken)
                queue->post(std::move(hold), token);
            else
                queue->post(std::move(hold));
            started.wait();
            if (way == LastOwner::DroppedByToken)
                token.cancel();
            else
                queue->cancel();
            go.open();
            return;
        }
    }
    go.open();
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
            Gate started, go;
            postAsLastOwner(way, queue, platform::makeMainThreadShared(new DiesSomewhere(&onMain, &elsewhere)), started,
                            go);
            if (loopRuns) {
                EXPECT_TRUE(EventLoop::main().runUntil([&] { return onMain + elsewhere > 0; }, 30s));
            } else {
                ASSERT_TRUE(TaskQueue::finishPoolWork(30s).has_value());
            }
            EXPECT_EQ(onMain, 1);
            EXPECT_EQ(elsewhere, 0);
            ASSERT_TRUE(TaskQueue::waitUntilPoolIdle(30s));  // the blocker is done with the gates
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
