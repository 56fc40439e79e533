#pragma once
// Long work as units that report progress, can be stopped from outside and
// tell how they ended without throwing.
//
// Guarantees:
// - A task runs at most once. A later execute() only answers the stored
//   outcome (success 0, any failure 2, cancelled 3) and calls nothing.
// - A task's own progress never exceeds its total and never decreases.
// - A whole tree runs on the thread that calls execute(); progress callbacks
//   are called on that thread, inside the running work. Nothing here locks:
//   cancel from another thread by making your callback answer CANCEL.
// - Nothing here throws, and nothing leaves execute() by an exception: work
//   (or a callback or hook) that throws ends the task with
//   RESULT_FATAL_FAILURE. Running a task re-entrantly, or one that is not
//   owned by a std::shared_ptr, is a programming error (assertion).
// - Totals and progress are counts that saturate at the largest uint64_t
//   instead of wrapping round.

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "common/ClientCommon/Util/Result.h"

namespace KX {

// The answer of every progress or cancellation callback. A missing (empty)
// callback counts as CONTINUE.
enum CancellationResult { CANCEL = 0, CONTINUE = 1 };

// Polled by long transfers; CANCEL stops them at the next poll.
using CancellationCallback = std::function<CancellationResult()>;

// Work in the task's own unit: total, then completed.
struct Progress {
    uint64_t total = 0;
    uint64_t completed = 0;
};

using ProgressCallback = std::function<CancellationResult(const Progress&)>;

class Task : public std::enable_shared_from_this<Task> {
public:
    enum ExecutionResult {
        RESULT_SUCCESS = 0,
        RESULT_FAILURE = 1,
        RESULT_FATAL_FAILURE = 2,
        RESULT_CANCELLED = 3,
    };
    enum State {
        STATE_NOT_STARTED = 0,
        STATE_IN_PROGRESS = 1,
        STATE_SUCCEEDED = 2,
        STATE_FAILED = 3,
        STATE_CANCELLED = 4,
    };
    using Callback = std::function<void()>;

    explicit Task(uint64_t total);
    virtual ~Task();
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;

    // Runs the task once and reports progress to CALLBACK, whose CANCEL asks
    // the work to stop. On success a final report with completed == total
    // reaches CALLBACK before the state becomes STATE_SUCCEEDED. The start
    // and finish callbacks are released after the run.
    ExecutionResult execute(const ProgressCallback& callback);

    // Stored only before the run starts.
    void setOnStartCallback(Callback callback);
    // Stored before the run ends; called after onFinish().
    void setOnFinishCallback(Callback callback);

    State state() const { return static_cast<State>(state_); }
    const Progress& progress() const { return progress_; }

protected:
    virtual void onFinish() {}
    // The work. Report progress through CALLBACK and stop when it answers CANCEL.
    virtual ExecutionResult doExecute(const ProgressCallback& callback) = 0;

    // Records COMPLETED (capped at the total, never lowered) and forwards the
    // task's progress to CALLBACK. Outside a run it answers CANCEL and does
    // nothing else.
    CancellationResult updateCompletedProgress(const ProgressCallback& callback, uint64_t completed);
    CancellationResult internalCallback(const ProgressCallback& callback, const Progress& progress);

private:
    int state_ = STATE_NOT_STARTED;
    Progress progress_;
    Callback onStart_;
    Callback onFinish_;
};

// An ordered list of tasks, each with a critical flag.
template <class T>
class SubTasks {
public:
    struct Item {
        std::shared_ptr<T> task;
        bool critical = false;
    };

    // A null TASK is ignored.
    void add(const std::shared_ptr<T>& task, bool critical) {
        if (task) items_.push_back(Item{task, critical});
    }
    // Appends every item of OTHER, in order, with its flag.
    template <class U>
    void add(const SubTasks<U>& other) {
        for (const auto& item : other) add(std::shared_ptr<T>(item.task), item.critical);
    }

    using const_iterator = typename std::vector<Item>::const_iterator;
    const_iterator begin() const { return items_.begin(); }
    const_iterator end() const { return items_.end(); }
    size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }

private:
    std::vector<Item> items_;
};

// Runs its sub-tasks in order. Each sub-task's progress lands in its own
// slice of the compound's range (the compound's total is the sum of the
// sub-tasks' totals). A failing critical sub-task fails the compound; a
// failing non-critical one is skipped; a fatal failure of any sub-task ends
// the compound with RESULT_FATAL_FAILURE; a cancelled one cancels it.
// Sub-tasks not reached stay STATE_NOT_STARTED.
class CompoundTask : public Task {
public:
    explicit CompoundTask(const SubTasks<Task>& subTasks);

protected:
    ExecutionResult doExecute(const ProgressCallback& callback) override;

    // Called after a sub-task that ends the compound with a failure.
    virtual void onFail(const std::shared_ptr<Task>& /*subTask*/) {}
    virtual void beforeSubTask(const std::shared_ptr<Task>& /*subTask*/) {}
    // Called after every sub-task that ran, whatever its outcome.
    virtual void afterSubTask(const std::shared_ptr<Task>& /*subTask*/) {}

    CancellationResult subTaskCallback(const ProgressCallback& callback, uint64_t start, uint64_t end,
                                       const Progress& progress);
    CancellationResult updateCompletedProgress(const ProgressCallback& callback, uint64_t completed);

private:
    SubTasks<Task> subTasks_;
};

// A task whose work is one stored function; an empty function succeeds at once.
class SimpleTask : public Task {
public:
    using Function = std::function<ExecutionResult(const ProgressCallback&)>;

    SimpleTask(Function function, uint64_t total);
    static std::shared_ptr<SimpleTask> createTask(Function function, uint64_t total);

protected:
    ExecutionResult doExecute(const ProgressCallback& callback) override;

private:
    Function function_;
};

}  // namespace KX
