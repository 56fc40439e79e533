#pragma once
// Task queues: the desktop layer's one way to run work off the thread that
// asks for it. A queue has a name and a width; its tasks run on a shared,
// process-wide pool of threads. (A thread that must run an event loop of its
// own is a platform::Thread instead; the portable core uses KX::RunLoop.)
//
// Guarantees:
// - Order. A queue of width 1 runs its tasks one at a time, in the order they
//   were posted (posts from different threads: in the order the posts
//   happened). Whatever one task did is visible to the next. A queue of width
//   N runs at most N of its tasks at once and starts them in posting order.
// - Thread. Tasks run on pool threads, never inside post() and never on an
//   event loop's thread. While a task runs, TaskQueue::current() is a handle
//   of its queue (and isCurrent() answers true on it).
//   Do not rely on which pool thread runs a task.
// - Delay. A task posted with a delay runs no earlier than the delay after the
//   post; once due it is queued behind what is already waiting.
// - Reply. postWithReply(task, reply) runs REPLY after TASK has returned, on
//   the poster's own sequence: the queue the poster's task ran on when the
//   post was made from a queue, else the poster thread's event loop
//   (EventLoop::current(), which must run for the reply to run). A reply whose
//   task was dropped never runs; a reply whose loop has gone is released
//   unrun.
// - Cancel. cancel() on a queue drops every task that has not started, drops
//   every later post, and makes isCancelled() (and currentTaskCancelled() in a
//   running task of it) answer true: running tasks stop at their next poll;
//   nothing is interrupted. A CancelToken does the same for the posts made with
//   it. A dropped task is destroyed without running, on some thread.
// - Life. A task keeps its queue's state alive: releasing the last handle of a
//   queue, also from inside one of its own tasks, lets the tasks already posted
//   run (cancel() first to drop them). Nothing waits for the pool at exit by
//   itself: a program that ends calls waitUntilPoolIdle() once the threads
//   that post have stopped, before any global clean-up (OpenSSL, libcurl) or
//   exit, so no task still runs while what it touches goes away.
// - Blocking. postAndWait() blocks the caller until its task has run (or was
//   dropped) and answers whether it ran. Calling it from a task of the same
//   queue would wait for itself: that is a programming error and throws
//   std::logic_error. Tasks may block (a synchronous transfer, a wait): the
//   pool adds threads while work is waiting and every thread is busy, up to
//   64, and lets idle threads go after a while.
// - Exceptions. A task or reply that throws is logged to the system log and
//   ends there; the queue goes on with its next task.
// - Thread start. Pool threads run the platform's thread-start hook
//   (ThreadStartHook.h) when they start and, should it have changed, before
//   their next task.
// - Main-thread objects. A task, a reply and a dropped task may hold a
//   main-thread-only object only through an owner that lets it go on the main
//   thread (MainThreadRelease.h: makeMainThreadShared, releaseOnMainThread). A task
//   with a reply is let go (its captures with it) before its reply is posted,
//   so the reply's loop never races the pool for the last share.
// - End. finishPoolWork() is a program's last wait for the pool, on the main
//   thread: the pool idle and what its tasks handed to the main thread run.
// All members may be called from any thread, but finishPoolWork.
//
// Test hook: with the environment variable VELMORA_TASK_POOL_DELAY_MS set to
// N (read once, when the pool first runs a task) or after setTestDelay(N),
// every pool thread holds each task back N ms before it runs and again N ms
// after it ran (or was dropped) before its captures are let go: what tasks
// hold then outlives what the posting thread does meanwhile, as it would on a
// loaded machine. A task its poster waits for (postAndWait) is not held back:
// the poster goes on as it would, while what runs beside it lags. Only the
// timing changes; every guarantee above holds.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform {

// A cancel flag that can travel with any number of posts.
class CancelToken {
public:
    CancelToken() : flag_(std::make_shared<std::atomic<bool>>(false)) {}
    void cancel() const { flag_->store(true); }
    bool isCancelled() const { return flag_->load(); }

private:
    std::shared_ptr<std::atomic<bool>> flag_;
};

class TaskQueue {
public:
    using Task = std::function<void()>;

    // WIDTH 0 counts as 1.
    static std::shared_ptr<TaskQueue> create(std::string name, unsigned width = 1);
    ~TaskQueue();
    TaskQueue(const TaskQueue&) = delete;
    TaskQueue& operator=(const TaskQueue&) = delete;

    const std::string& name() const;
    unsigned width() const;

    void post(Task task);
    void post(Task task, CancelToken token);
    void postDelayed(std::chrono::milliseconds delay, Task task);
    void postDelayed(std::chrono::milliseconds delay, Task task, CancelToken token);
    void postWithReply(Task task, Task reply);
    // Returns true when TASK ran, false when it was dropped by a cancel.
    bool postAndWait(Task task);

    void cancel();
    bool isCancelled() const;

    // Blocks until no task of any queue runs and none is ready to start (a
    // delayed task not yet due does not count): true, or false at LIMIT. Not
    // from inside a task (that would wait for itself: std::logic_error).
    static bool waitUntilPoolIdle(std::chrono::milliseconds limit);
    // A program's end, on the main thread once the threads that post have
    // stopped: waits until the pool is idle, runs the main loop's ready
    // passes (replies) and the releases handed to the main thread
    // (runMainThreadReleases), and again while those handed more over.
    // Answers whether anything ran on the main thread, or nothing at LIMIT.
    // Not from a task (std::logic_error); off the main thread it only waits.
    static std::optional<bool> finishPoolWork(std::chrono::milliseconds limit);
    // The test hook above; 0 turns it off.
    static void setTestDelay(std::chrono::milliseconds delay);

    // A handle of the queue whose task runs on this thread, or null.
    static std::shared_ptr<TaskQueue> current();
    // True inside a task of this queue.
    bool isCurrent() const;
    // True inside a task whose queue or token was cancelled since it started
    // (or before): the poll of long-running work.
    static bool currentTaskCancelled();

    struct State;

private:
    explicit TaskQueue(std::shared_ptr<State> state);
    std::shared_ptr<State> state_;
};

}  // namespace platform
