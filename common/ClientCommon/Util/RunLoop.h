#pragma once
// A worker thread with a first-in-first-out job queue.
//
// Guarantees:
// - Jobs of one loop run one at a time, on the loop's worker thread, in the
//   order they were posted (jobs posted before start() wait for it). Jobs of
//   different loops run in parallel.
// - Any thread may call postAsync(), start() and terminate(); a job or
//   onIdle() may post to its own loop. Posting never waits for the worker.
// - A job posted while the worker is idle, including one posted from inside
//   onIdle(), is run without waiting for a further wake-up.
// - After terminate() (or destruction of the loop object) posts are refused,
//   queued jobs are destroyed without running, and the worker ends after the
//   job it is running. Nobody waits for the worker: it keeps its handler and
//   the shared state alive until it ends.
// - onIdle() is called with the loop's lock held each time the worker finds
//   the queue empty; keep it short and never wait in it.
// - A job or onIdle() that throws does not end the worker: the exception is
//   logged (KXLogError, the service's log) and the next job runs. An empty plain job
//   is skipped.
// - The worker runs the core's thread-start hook (ThreadStartHook.h) when it
//   starts and, should the hook have changed, before its next job.
// - Every worker of every loop is counted from its start until it has let go
//   of its handler and the shared state: RunLoopWorkers::waitUntilNone() lets
//   a program that ends wait for the last one (no worker outlives what it
//   touches at exit).
// Nothing here throws; failure to create the thread makes start() answer false.

#include <chrono>
#include <condition_variable>
#include <exception>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "common/ClientCommon/Util/ThreadStartHook.h"
#include "common/Logging/KXLog.h"

namespace KX {

// The count of the run loops' workers that have not ended yet, process-wide.
class RunLoopWorkers {
public:
    // True once no worker runs (at once when none does), false when one still
    // runs at LIMIT. Call it from a thread that is not a worker itself.
    static bool waitUntilNone(std::chrono::milliseconds limit) {
        State& state = shared();
        std::unique_lock<std::mutex> lock(state.mutex);
        return state.ended.wait_for(lock, limit, [&state] { return state.running == 0; });
    }
    static unsigned running() {
        State& state = shared();
        std::lock_guard<std::mutex> lock(state.mutex);
        return state.running;
    }
    // A loop kept for the whole process (made once, never destroyed) hands
    // in how to end it; endKept() ends every such loop, once: a program
    // that ends calls it before it waits, so that their workers, idle or
    // done with the job at hand, end too. Their queued jobs are dropped.
    static void keep(std::function<void()> end) {
        State& state = shared();
        std::unique_lock<std::mutex> lock(state.mutex);
        if (!state.keptEnded) {
            state.kept.push_back(std::move(end));
            return;
        }
        lock.unlock();
        end();  // made after the end: ended at once
    }
    static void endKept() {
        State& state = shared();
        std::vector<std::function<void()>> ends;
        {
            std::lock_guard<std::mutex> lock(state.mutex);
            state.keptEnded = true;
            ends.swap(state.kept);
        }
        for (const auto& end : ends) end();
    }

private:
    template <class F>
    friend class RunLoop;

    struct State {
        std::mutex mutex;
        std::condition_variable ended;
        unsigned running = 0;
        std::vector<std::function<void()>> kept;
        bool keptEnded = false;
    };
    // Never destroyed: workers may end while statics go away at exit.
    static State& shared() {
        static State* state = new State;
        return *state;
    }
    static void add(int change) {
        State& state = shared();
        std::lock_guard<std::mutex> lock(state.mutex);
        state.running += change;
        if (state.running == 0) state.ended.notify_all();
    }
};

// The state a loop object and its worker share.
template <class F>
struct RunLoopSharedData {
    std::deque<F> queue;
    std::condition_variable_any condition;
    std::recursive_mutex mutex;
    bool started = false;
    bool terminated = false;
    bool idle = false;  // the worker waits on an empty queue
};

// What the worker does with each job and when the queue runs empty.
template <class F>
class RunLoopHandler {
public:
    virtual ~RunLoopHandler() = default;
    virtual void process(const F& job) = 0;
    virtual void onIdle() {}

    // The worker's loop; returns when the loop is terminated.
    void run(const std::shared_ptr<RunLoopSharedData<F>>& data) {
        for (;;) {
            std::unique_lock<std::recursive_mutex> lock(data->mutex);
            if (data->terminated) return;
            if (data->queue.empty()) {
                guarded([this] { onIdle(); }, "onIdle()");
                // onIdle() may have posted or terminated: look again before
                // sleeping, or that wake-up would be lost.
                if (data->queue.empty() && !data->terminated) {
                    data->idle = true;
                    data->condition.wait(lock);
                    data->idle = false;
                }
                continue;
            }
            F job = std::move(data->queue.front());
            data->queue.pop_front();
            lock.unlock();
            prepareCurrentThread();
            guarded([this, &job] { process(job); }, "a job");
        }
    }

private:
    // A job or onIdle() that throws is logged and the loop goes on: one bad
    // job must not end the process.
    template <class Fn>
    static void guarded(Fn&& fn, const char* what) noexcept {
        try {
            fn();
        } catch (const std::exception& e) {
            logFailure(what, e.what());
        } catch (...) {
            logFailure(what, nullptr);
        }
    }
    // The log may fail for want of memory: the loop goes on all the same.
    static void logFailure(const char* what, const char* message) noexcept {
        try {
            if (message)
                KXLogError("KX::RunLoop: %s ended with an exception: %s", what, message);
            else
                KXLogError("KX::RunLoop: %s ended with an exception", what);
        } catch (...) {
        }
    }
};

template <class F>
class RunLoop {
public:
    RunLoop() : data_(std::make_shared<RunLoopSharedData<F>>()) {}
    virtual ~RunLoop() { terminate(); }
    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;

    // Starts the worker once. False when HANDLER is null, the loop was
    // already started, or no thread could be made.
    bool start(const std::shared_ptr<RunLoopHandler<F>>& handler) {
        if (!handler) return false;
        std::lock_guard<std::recursive_mutex> lock(data_->mutex);
        if (data_->started) return false;
        RunLoopWorkers::add(1);
        try {
            std::thread(&RunLoop::runInternal, data_, handler).detach();
        } catch (const std::system_error&) {
            RunLoopWorkers::add(-1);
            return false;
        }
        data_->started = true;
        return true;
    }

    // Queues a copy of JOB; false (JOB dropped) once the loop is terminated.
    bool postAsync(const F& job) {
        std::lock_guard<std::recursive_mutex> lock(data_->mutex);
        if (data_->terminated) return false;
        data_->queue.push_back(job);
        data_->condition.notify_all();
        return true;
    }

    // True while the worker waits on an empty queue, its onIdle() done.
    bool isIdle() const {
        std::lock_guard<std::recursive_mutex> lock(data_->mutex);
        return data_->idle && data_->queue.empty();
    }

    // Refuses further posts and drops the queued jobs; does not wait for the worker.
    void terminate() {
        std::lock_guard<std::recursive_mutex> lock(data_->mutex);
        data_->terminated = true;
        std::deque<F> dropped;
        dropped.swap(data_->queue);
        data_->condition.notify_all();
        dropped.clear();
    }

protected:
    const std::shared_ptr<RunLoopSharedData<F>>& sharedData() const { return data_; }

    static void runInternal(std::shared_ptr<RunLoopSharedData<F>> data, std::shared_ptr<RunLoopHandler<F>> handler) {
        prepareCurrentThread();
        handler->run(data);
        // What the handler and the queue's last jobs held goes before the
        // worker counts as ended.
        handler.reset();
        data.reset();
        RunLoopWorkers::add(-1);
    }

private:
    std::shared_ptr<RunLoopSharedData<F>> data_;
};

using SimpleJob = std::function<void()>;

// Runs plain jobs by calling them. An empty job is skipped.
class SimpleRunLoopHandler : public RunLoopHandler<SimpleJob> {
public:
    void process(const SimpleJob& job) override {
        if (job) job();
    }
};

class SimpleRunLoop : public RunLoop<SimpleJob> {
public:
    // A new loop, already started with a SimpleRunLoopHandler; null when no
    // worker thread could be made.
    static std::shared_ptr<SimpleRunLoop> createPtr() {
        auto loop = std::make_shared<SimpleRunLoop>();
        if (!loop->start(std::make_shared<SimpleRunLoopHandler>())) return nullptr;
        return loop;
    }
};

}  // namespace KX
