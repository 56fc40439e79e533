/*
 * Counts tasks by the lifetime of a wrapper object, not by their execution: the count rises before
 * the queue sees the task and falls when the wrapper is destroyed, so a dropped task counts as
 * gone too. Wrappers share ownership of the counter with the group.
 */
#include "platform/base/TaskGroup.h"

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace platform {

struct TaskGroup::State {
    std::mutex mutex;
    std::condition_variable gone;
    size_t count = 0;

    void added() {
        std::lock_guard<std::mutex> lock(mutex);
        ++count;
    }
    void ended() {
        std::lock_guard<std::mutex> lock(mutex);
        if (--count == 0) gone.notify_all();
    }
    void waitUntilNone() {
        std::unique_lock<std::mutex> lock(mutex);
        gone.wait(lock, [&] { return count == 0; });
    }
};

namespace {

// The group whose task runs on this thread, if any.
thread_local const TaskGroup::State* tlsGroup = nullptr;

// One task of a group: released before the group stops counting it.
class Counted {
public:
    Counted(std::shared_ptr<TaskGroup::State> group, TaskQueue::Task task)
        : group_(std::move(group)), task_(std::move(task)) {
        group_->added();
    }
    Counted(const Counted&) = delete;
    Counted& operator=(const Counted&) = delete;
    ~Counted() {
        task_ = nullptr;  // its captures go first
        group_->ended();
    }

    void run() {
        // The previous value is put back even when the task throws, so the pool thread carries no
        // stale mark into later work.
        const TaskGroup::State* outer = std::exchange(tlsGroup, group_.get());
        struct Restore {
            const TaskGroup::State* outer;
            ~Restore() { tlsGroup = outer; }
        } restore{outer};
        if (task_) task_();
    }

private:
    const std::shared_ptr<TaskGroup::State> group_;
    TaskQueue::Task task_;
};

}  // namespace

TaskGroup::TaskGroup(std::shared_ptr<TaskQueue> queue) : queue_(std::move(queue)), state_(std::make_shared<State>()) {}

TaskGroup::~TaskGroup() { state_->waitUntilNone(); }

void TaskGroup::post(TaskQueue::Task task) {
    // std::function needs a copyable callable and Counted is not, so the lambda shares it.
    auto counted = std::make_shared<Counted>(state_, std::move(task));
    queue_->post([counted = std::move(counted)] { counted->run(); });
}

void TaskGroup::wait() {
    if (tlsGroup == state_.get()) throw std::logic_error("TaskGroup::wait inside one of the group's tasks");
    state_->waitUntilNone();
}

}  // namespace platform
