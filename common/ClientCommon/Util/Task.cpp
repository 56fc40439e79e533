#include "common/ClientCommon/Util/Task.h"

#include "common/ClientCommon/Util/Assert.h"

namespace KX {

namespace {
uint64_t sumOfTotals(const SubTasks<Task>& subTasks) {
    uint64_t sum = 0;
    for (const auto& item : subTasks) sum += item.task->progress().total;
    return sum;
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
    std::shared_ptr<Task> self = weak_from_this().lock();
    KX_ASSERT(self != nullptr, "A task must be owned by a std::shared_ptr.");

    state_ = STATE_IN_PROGRESS;
    if (onStart_) onStart_();
    updateCompletedProgress(callback, 0);

    ProgressCallback internal = [self, callback](const Progress& p) { return self->internalCallback(callback, p); };
    const ExecutionResult result = doExecute(internal);

    switch (result) {
    case RESULT_SUCCESS:
        progress_.completed = progress_.total;
        if (callback) callback(progress_);
        state_ = STATE_SUCCEEDED;
        break;
    case RESULT_FAILURE:
    case RESULT_FATAL_FAILURE: state_ = STATE_FAILED; break;
    case RESULT_CANCELLED:
    default: state_ = STATE_CANCELLED; break;
    }

    onFinish();
    if (onFinish_) onFinish_();
    // Whatever the callbacks captured is released with the run.
    onStart_ = nullptr;
    onFinish_ = nullptr;
    return result;
}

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

Task::ExecutionResult CompoundTask::doExecute(const ProgressCallback& callback) {
    auto self = std::static_pointer_cast<CompoundTask>(shared_from_this());
    uint64_t offset = 0;
    for (const auto& item : subTasks_) {
        const std::shared_ptr<Task>& subTask = item.task;
        const uint64_t end = offset + subTask->progress().total;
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
        case RESULT_CANCELLED: return RESULT_CANCELLED;
        case RESULT_SUCCESS:
        default: break;
        }
        offset = end;
    }
    return RESULT_SUCCESS;
}

CancellationResult CompoundTask::subTaskCallback(const ProgressCallback& callback, uint64_t start, uint64_t end,
                                                 const Progress& progress) {
    uint64_t value = start + progress.completed;
    if (value > end || value < start) value = end;
    return updateCompletedProgress(callback, value);
}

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
