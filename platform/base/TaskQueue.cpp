#include "platform/base/TaskQueue.h"

#include "platform/base/EventLoop.h"
#include "platform/base/MainThreadRelease.h"
#include "platform/base/SystemLog.h"
#include "platform/base/ThreadStartHook.h"

#include <glib.h>
#include <pthread.h>

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <tuple>

namespace platform {

namespace {

struct Item {
    TaskQueue::Task task;
    std::optional<CancelToken> token;
    bool awaited = false;  // a postAndWait's: never held back by the test hook

    bool dropped() const { return token && token->isCancelled(); }
};

// The test hook of the header: how long each task is held back, in ms.
std::atomic<long long>& testDelayMs() {
    static std::atomic<long long> delay = [] {
        const char* value = std::getenv("VELMORA_TASK_POOL_DELAY_MS");
        if (!value || !*value) return 0LL;
        char* end = nullptr;
        const long long ms = std::strtoll(value, &end, 10);
        return *end == '\0' && ms > 0 && ms <= 60000 ? ms : 0LL;
    }();
    return delay;
}

void holdBackForTest() {
    if (const long long ms = testDelayMs().load(std::memory_order_relaxed); ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void runGuarded(const TaskQueue::Task& task, const std::string& queue) noexcept {
    try {
        if (task) task();
    } catch (const std::exception& e) {
        systemLogf(SystemLogPriority::Error, "platform::TaskQueue %s: a task ended with an exception: %s",
                   queue.c_str(), e.what());
    } catch (...) {
        systemLogf(SystemLogPriority::Error, "platform::TaskQueue %s: a task ended with an exception", queue.c_str());
    }
}

}  // namespace

struct TaskQueue::State {
    std::string name;
    unsigned width = 1;
    std::atomic<bool> cancelled{false};
    // Guarded by the pool's lock.
    std::deque<Item> pending;
    unsigned running = 0;
};

namespace {

using StatePtr = std::shared_ptr<TaskQueue::State>;

struct Running {
    StatePtr queue;
    const Item* item = nullptr;
};
thread_local Running tlsRunning;

// The process-wide pool. It is never destroyed: detached threads may still
// wait on its lock while statics go away at exit.
class Pool {
public:
    static Pool& shared() {
        static Pool* pool = new Pool;
        return *pool;
    }

    void post(const StatePtr& queue, Item item) {
        std::deque<Item> dropped;  // destroyed after the lock is let go
        {
            std::lock_guard lock(mutex_);
            if (queue->cancelled) {
                dropped.push_back(std::move(item));
            } else {
                queue->pending.push_back(std::move(item));
                scheduleLocked(queue);
            }
        }
    }

    void postAt(std::chrono::steady_clock::time_point due, const StatePtr& queue, Item item) {
        std::lock_guard lock(mutex_);
        delayed_.emplace(std::make_tuple(due, nextDelayed_++), Entry{queue, std::move(item)});
        if (!timerThread_) {
            timerThread_ = true;
            std::thread([this] { timerLoop(); }).detach();
        }
        timerWake_.notify_one();
    }

    // True once no task runs and none is ready to (delayed ones not yet due
    // are not counted), false at LIMIT.
    bool waitUntilIdle(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        return quiet_.wait_for(lock, limit, [this] { return busy_ == 0 && ready_.empty(); });
    }

    void cancel(const StatePtr& queue) {
        std::deque<Item> dropped;
        {
            std::lock_guard lock(mutex_);
            queue->cancelled = true;
            dropped.swap(queue->pending);
        }
    }

private:
    // A task bound to its queue, waiting for its time or for a thread.
    struct Entry {
        StatePtr queue;
        Item item;
    };
    static constexpr unsigned kMaxThreads = 64;
    static constexpr auto kIdleTimeout = std::chrono::seconds(30);

    // Moves the queue's next tasks to the ready list while it has room, and
    // makes sure a thread is there for each ready task.
    void scheduleLocked(const StatePtr& queue) {
        while (queue->running < queue->width && !queue->pending.empty()) {
            ++queue->running;
            ready_.push_back(Entry{queue, std::move(queue->pending.front())});
            queue->pending.pop_front();
            wake_.notify_one();
            if (ready_.size() > idle_ && threads_ < kMaxThreads) {
                ++threads_;
                std::thread([this] { workerLoop(); }).detach();
            }
        }
    }

    void workerLoop() {
        pthread_setname_np(pthread_self(), "taskqueue");
        prepareCurrentThread();
        std::unique_lock lock(mutex_);
        for (;;) {
            if (ready_.empty()) {
                ++idle_;  // threads inside the wait below
                const bool woken = wake_.wait_for(lock, kIdleTimeout, [this] { return !ready_.empty(); });
                --idle_;
                if (!woken) {
                    --threads_;
                    return;
                }
            }
            Entry next = std::move(ready_.front());
            ready_.pop_front();
            ++busy_;
            lock.unlock();
            runOne(next);
            lock.lock();
            --busy_;
            --next.queue->running;
            scheduleLocked(next.queue);
            if (busy_ == 0 && ready_.empty()) quiet_.notify_all();
        }
    }

    static void runOne(Entry& next) {
        prepareCurrentThread();  // a hook set since the thread started
        if (!next.item.awaited) holdBackForTest();
        if (!next.queue->cancelled && !next.item.dropped()) {
            tlsRunning = Running{next.queue, &next.item};
            runGuarded(next.item.task, next.queue->name);
            tlsRunning = Running{};
        }
        if (!next.item.awaited) holdBackForTest();
        // The task's captures go here, outside the pool's lock.
        next.item.task = nullptr;
    }

    void timerLoop() {
        pthread_setname_np(pthread_self(), "taskqueue-time");
        prepareCurrentThread();
        std::unique_lock lock(mutex_);
        for (;;) {
            if (delayed_.empty()) {
                timerWake_.wait(lock);
                continue;
            }
            const auto due = std::get<0>(delayed_.begin()->first);
            if (std::chrono::steady_clock::now() < due) {
                timerWake_.wait_until(lock, due);
                continue;
            }
            Entry d = std::move(delayed_.begin()->second);
            delayed_.erase(delayed_.begin());
            if (!d.queue->cancelled) {
                d.queue->pending.push_back(std::move(d.item));
                scheduleLocked(d.queue);
            } else {
                lock.unlock();
                d = Entry{};
                lock.lock();
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable timerWake_;
    std::condition_variable quiet_;  // no task runs, none is ready
    std::deque<Entry> ready_;
    std::map<std::tuple<std::chrono::steady_clock::time_point, unsigned long long>, Entry> delayed_;
    unsigned long long nextDelayed_ = 0;
    unsigned threads_ = 0;
    unsigned idle_ = 0;
    unsigned busy_ = 0;  // threads running a task
    bool timerThread_ = false;
};

}  // namespace

std::shared_ptr<TaskQueue> TaskQueue::create(std::string name, unsigned width) {
    auto state = std::make_shared<State>();
    state->name = std::move(name);
    state->width = width == 0 ? 1 : width;
    return std::shared_ptr<TaskQueue>(new TaskQueue(std::move(state)));
}

TaskQueue::TaskQueue(std::shared_ptr<State> state) : state_(std::move(state)) {}
TaskQueue::~TaskQueue() = default;

const std::string& TaskQueue::name() const { return state_->name; }
unsigned TaskQueue::width() const { return state_->width; }

void TaskQueue::post(Task task) { Pool::shared().post(state_, Item{std::move(task), std::nullopt}); }

void TaskQueue::post(Task task, CancelToken token) {
    if (token.isCancelled()) return;
    Pool::shared().post(state_, Item{std::move(task), std::move(token)});
}

void TaskQueue::postDelayed(std::chrono::milliseconds delay, Task task) {
    Pool::shared().postAt(std::chrono::steady_clock::now() + delay, state_, Item{std::move(task), std::nullopt});
}

void TaskQueue::postDelayed(std::chrono::milliseconds delay, Task task, CancelToken token) {
    if (token.isCancelled()) return;
    Pool::shared().postAt(std::chrono::steady_clock::now() + delay, state_, Item{std::move(task), std::move(token)});
}

void TaskQueue::postWithReply(Task task, Task reply) {
    std::function<void(Task)> replyTo;
    if (StatePtr poster = tlsRunning.queue) {
        replyTo = [poster](Task r) { Pool::shared().post(poster, Item{std::move(r), std::nullopt}); };
    } else {
        replyTo = EventLoop::current().poster();
    }
    post([task = std::move(task), reply = std::move(reply), replyTo = std::move(replyTo)]() mutable {
        task();
        // The task's captures go before the reply is on its way: the reply's
        // side never races this thread for the last share of what both hold.
        task = nullptr;
        // The reply is posted when the task returned normally; one that threw
        // was logged by the pool and has no reply.
        replyTo([reply = std::move(reply), name = std::string("a reply")] { runGuarded(reply, name); });
    });
}

bool TaskQueue::postAndWait(Task task) {
    if (isCurrent()) throw std::logic_error("TaskQueue::postAndWait on the queue of the calling task");
    struct Done {
        std::mutex mutex;
        std::condition_variable cv;
        bool finished = false;
        bool ran = false;
    };
    auto done = std::make_shared<Done>();
    // The guard reports the end whether the task ran, threw or was dropped
    // unrun (the lambda and its guard are then destroyed without running).
    struct Guard {
        std::shared_ptr<Done> done;
        ~Guard() {
            if (!done) return;
            std::lock_guard lock(done->mutex);
            done->finished = true;
            done->cv.notify_all();
        }
    };
    auto guard = std::make_shared<Guard>();
    guard->done = done;
    Pool::shared().post(state_, Item{[task = std::move(task), guard]() {
                                         guard->done->ran = true;
                                         task();
                                     },
                                     std::nullopt, true});
    guard.reset();
    std::unique_lock lock(done->mutex);
    done->cv.wait(lock, [&] { return done->finished; });
    return done->ran;
}

bool TaskQueue::waitUntilPoolIdle(std::chrono::milliseconds limit) {
    if (tlsRunning.queue) throw std::logic_error("TaskQueue::waitUntilPoolIdle inside a task");
    return Pool::shared().waitUntilIdle(limit);
}

std::optional<bool> TaskQueue::finishPoolWork(std::chrono::milliseconds limit) {
    if (tlsRunning.queue) throw std::logic_error("TaskQueue::finishPoolWork inside a task");
    const auto deadline = std::chrono::steady_clock::now() + limit;
    bool ranAny = false;
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        const auto left = now < deadline ? std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now)
                                         : std::chrono::milliseconds(0);
        if (!Pool::shared().waitUntilIdle(left)) return std::nullopt;
        if (!isMainThread()) return false;
        // Replies first: what they let go is among the releases run next.
        bool passes = false;
        while (g_main_context_iteration(EventLoop::main().context(), FALSE)) passes = true;
        const std::size_t released = runMainThreadReleases();
        ranAny = ranAny || passes || released > 0;
        if (released == 0) return ranAny;
        // Those releases may have posted again; the pool is waited for anew.
    }
}

void TaskQueue::setTestDelay(std::chrono::milliseconds delay) {
    testDelayMs().store(delay.count() > 0 ? delay.count() : 0);
}

void TaskQueue::cancel() { Pool::shared().cancel(state_); }
bool TaskQueue::isCancelled() const { return state_->cancelled; }

std::shared_ptr<TaskQueue> TaskQueue::current() {
    if (!tlsRunning.queue) return nullptr;
    return std::shared_ptr<TaskQueue>(new TaskQueue(tlsRunning.queue));
}

bool TaskQueue::isCurrent() const { return tlsRunning.queue == state_; }

bool TaskQueue::currentTaskCancelled() {
    if (!tlsRunning.queue) return false;
    return tlsRunning.queue->cancelled || tlsRunning.item->dropped();
}

}  // namespace platform
