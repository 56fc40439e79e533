#pragma once
// A task group: tasks posted to one task queue that their poster waits for
// together ("every task I posted has gone"), before it lets go of what they
// touch. The tasks are posted through the queue (TaskQueue.h) and keep all
// of its guarantees: order, width, cancel, exceptions.
//
// Guarantees:
// - Counting. A task is counted from its post() until it has gone: it ran
//   and returned (or threw), or the queue dropped it unrun (a cancel), and in
//   either case its captures were released. So once wait() returns, no task
//   of the group runs or still holds anything it captured.
// - Wait. wait() blocks until the group counts no task, and answers at once
//   when it counts none. A task of the group may post more into it: that task
//   is counted before the one posting it has gone, so wait() waits for it
//   too. Calling wait() inside one of the group's own tasks would wait for
//   itself: that is a programming error and throws std::logic_error.
// - Exceptions. A task that throws is logged and ends there, as the queue's
//   rule says; it counts as gone and wait() does not throw for it.
// - Life. Destroying the group waits for its tasks (as wait()); it must not
//   be destroyed inside one of its own tasks. A group holds its queue.
// All members may be called from any thread; post() from a task of the group
// also while its poster waits or destroys the group.

#include <memory>

#include "platform/base/TaskQueue.h"

namespace platform {

class TaskGroup {
public:
    explicit TaskGroup(std::shared_ptr<TaskQueue> queue);
    ~TaskGroup();
    TaskGroup(const TaskGroup&) = delete;
    TaskGroup& operator=(const TaskGroup&) = delete;

    // Posts TASK to the group's queue, counted until it has gone.
    void post(TaskQueue::Task task);
    // Blocks until no task of the group is left.
    void wait();
    TaskQueue& queue() const { return *queue_; }

    struct State;

private:
    const std::shared_ptr<TaskQueue> queue_;
    const std::shared_ptr<State> state_;
};

}  // namespace platform
