/*
 * Runs a unit of work once and keeps its state, progress and outcome, for single functions and for
 * ordered lists of tasks. Task::execute() drives the run: it wraps the caller's callback, hands
 * the wrapper to doExecute() and maps the answer to a final state. Reports travel the other way,
 * from the work through the wrapper into updateCompletedProgress(), which stores the count and
 * asks the caller whether to go on. A compound passes each sub-task a callback that shifts its
 * counts into the compound's range, so nested compounds shift them once per level.
 */
#include "common/ClientCommon/Util/Task.h"

#include <algorithm>

#include "common/ClientCommon/Util/Assert.h"

namespace KX {

namespace {

// Totals are counts of the tasks' own units: a sum too big for 64 bits stays
// at the largest count instead of wrapping round to a small one.
uint64_t saturatingAdd(uint64_t a, uint64_t b) { return b > UINT64_MAX - a ? UINT64_MAX : a + b; }

// A task's total is fixed at construction, so the slices that doExecute() cuts later add up to the
// same sum.
uint64_t sumOfTotals(const SubTasks<Task>& subTasks) {
    uint64_t sum = 0;
    for (const auto& item : subTasks) sum = saturatingAdd(sum, item.task->progress().total);
    return sum;
}

// Runs FN; an exception from the caller's or a subclass's code is swallowed
// (nothing leaves a task run by an exception). Answers whether FN returned.
template <class Fn>
bool returnsNormally(Fn&& fn) {
    try {
        fn();
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace

Task::Task(uint64_t total) { progress_.total = total; }

Task::~Task() = default;

void Task::setOnStartCallback(Callback callback) {
    if (state_ == STATE_NOT_STARTED) onStart_ = std::move(callback);
}

void Task::setOnFinishCallback(Callback callback) {
    if (state_ == STATE_NOT_STARTED || state_ == STATE_IN_PROGRESS) onFinish_ = std::move(callback);
}

Task::ExecutionResult Task::execute(const ProgressCallback& callback) {
    switch (state_) {
        case STATE_IN_PROGRESS: KX_ASSERT(state_ != STATE_IN_PROGRESS, "A task is never run re-entrantly."); break;
        case STATE_SUCCEEDED: return RESULT_SUCCESS;
        case STATE_FAILED: return RESULT_FATAL_FAILURE;
        case STATE_CANCELLED: return RESULT_CANCELLED;
        default: break;
    }
    // This reference keeps the task alive to the end of the run, even if a callback drops the last
    // outside owner. lock() answers null for an unowned task, where shared_from_this() would
    // throw.
    std::shared_ptr<Task> self = weak_from_this().lock();
    KX_ASSERT(self != nullptr, "A task must be owned by a std::shared_ptr.");

    // Must precede the first report: updateCompletedProgress() answers CANCEL in any other state.
    state_ = STATE_IN_PROGRESS;
    // Stays the outcome when an exception skips the assignment from doExecute().
    ExecutionResult result = RESULT_FATAL_FAILURE;
    // Work that ends by an exception ends the task as a fatal failure: the
    // state, the hooks and the callbacks' release then follow as for any end.
    returnsNormally([&] {
        if (onStart_) onStart_();
        updateCompletedProgress(callback, 0);
        // The wrapper owns the task, so a copy that outlives the run still finds it and is
        // answered CANCEL.
        ProgressCallback internal = [self, callback](const Progress& p) { return self->internalCallback(callback, p); };
        result = doExecute(internal);
    });

    switch (result) {
        case RESULT_SUCCESS:
            progress_.completed = progress_.total;
            // The answer is ignored: the work is complete, so a late CANCEL no longer changes the
            // outcome.
            if (callback) returnsNormally([&] { callback(progress_); });
            state_ = STATE_SUCCEEDED;
            break;
        case RESULT_FAILURE:
        case RESULT_FATAL_FAILURE: state_ = STATE_FAILED; break;
        case RESULT_CANCELLED:
        default: state_ = STATE_CANCELLED; break;
    }

    // The state is already final here, so both finish callbacks can read the outcome from state().
    returnsNormally([&] { onFinish(); });
    if (onFinish_) returnsNormally([&] { onFinish_(); });
    // Whatever the callbacks captured is released with the run.
    onStart_ = nullptr;
    // Clearing also breaks the ownership cycle of a callback that captured its own task's
    // shared_ptr.
    onFinish_ = nullptr;
    return result;
}

// With a total of 100 and 60 stored, a report of 40 leaves 60 and one of 130 stores 100; CALLBACK
// sees the stored value, not the reported one.
CancellationResult Task::updateCompletedProgress(const ProgressCallback& callback, uint64_t completed) {
    if (state_ != STATE_IN_PROGRESS) return CANCEL;
    if (completed > progress_.total)
        progress_.completed = progress_.total;
    else if (completed > progress_.completed)
        progress_.completed = completed;
    if (!callback) return CONTINUE;
    return callback(progress_);
}

CancellationResult Task::internalCallback(const ProgressCallback& callback, const Progress& progress) {
    return updateCompletedProgress(callback, progress.completed);
}

CompoundTask::CompoundTask(const SubTasks<Task>& subTasks) : Task(sumOfTotals(subTasks)), subTasks_(subTasks) {}

// Each sub-task gets the slice from offset to end. With totals 30 and 70, the second one's slice
// is 30 to 100, and its report of 20 becomes 50.
Task::ExecutionResult CompoundTask::doExecute(const ProgressCallback& callback) {
    auto self = std::static_pointer_cast<CompoundTask>(shared_from_this());
    uint64_t offset = 0;
    for (const auto& item : subTasks_) {
        const std::shared_ptr<Task>& subTask = item.task;
        const uint64_t end = saturatingAdd(offset, subTask->progress().total);
        beforeSubTask(subTask);
        ProgressCallback subCallback = [self, callback, offset, end](const Progress& p) {
            return self->subTaskCallback(callback, offset, end, p);
        };
        const ExecutionResult r = subTask->execute(subCallback);
        afterSubTask(subTask);
        switch (r) {
            case RESULT_FAILURE:
                if (item.critical) {
                    onFail(subTask);
                    return RESULT_FAILURE;
                }
                break;
            case RESULT_FATAL_FAILURE: onFail(subTask); return RESULT_FATAL_FAILURE;
            // A cancelled sub-task ends the compound without onFail(), though afterSubTask() has
            // already been called.
            case RESULT_CANCELLED: return RESULT_CANCELLED;
            case RESULT_SUCCESS:
            default: break;
        }
        // Also reached after a skipped failure, so later slices keep their places: if the first of
        // 30 units fails at 10, the next still starts at 30.
        offset = end;
    }
    return RESULT_SUCCESS;
}

CancellationResult CompoundTask::subTaskCallback(const ProgressCallback& callback, uint64_t start, uint64_t end,
                                                 const Progress& progress) {
    const uint64_t value = std::min(saturatingAdd(start, progress.completed), end);
    return updateCompletedProgress(callback, value);
}

// Stores nothing itself. CALLBACK is the wrapper made by execute(), and its internalCallback()
// caps and records the value before the caller sees it.
CancellationResult CompoundTask::updateCompletedProgress(const ProgressCallback& callback, uint64_t completed) {
    if (!callback) return CONTINUE;
    return callback(Progress{progress().total, completed});
}

SimpleTask::SimpleTask(Function function, uint64_t total) : Task(total), function_(std::move(function)) {}

std::shared_ptr<SimpleTask> SimpleTask::createTask(Function function, uint64_t total) {
    return std::make_shared<SimpleTask>(std::move(function), total);
}

Task::ExecutionResult SimpleTask::doExecute(const ProgressCallback& callback) {
    if (!function_) return RESULT_SUCCESS;
    return function_(callback);
}

}  // namespace KX
