/*
 * Runs groups of sync tasks by handing them to an inner KX::CompoundTask, while the outer object
 * stays a SyncTask that can report a WebDAV error. During a run the inner task forwards its before
 * and after hooks to the outer one and remembers the sub-task that failed, which getError() then
 * asks for its error. The file also holds a leaf that ends with a preset error and the adapter
 * from progress to cancellation callbacks.
 */
#include "common/ClientCommon/Music/Engine/SyncTask.h"

namespace Music {

// CompoundSyncTask -----------------------------------------------------------

namespace {
uint64_t totalOf(const CompoundSyncTask::InnerTaskPtr& inner) { return inner ? inner->progress().total : 0; }
}  // namespace

// The base is initialised before the member, so the total is read before innerTask is moved from.
CompoundSyncTask::CompoundSyncTask(InnerTaskPtr innerTask)
    : SyncTask(totalOf(innerTask)), innerTask_(std::move(innerTask)) {}

std::shared_ptr<CompoundSyncTask> CompoundSyncTask::createTask(const KX::SubTasks<SyncTask>& subTasks) {
    return std::shared_ptr<CompoundSyncTask>(new CompoundSyncTask(createInnerTask(subTasks)));
}

CompoundSyncTask::InnerTaskPtr CompoundSyncTask::createInnerTask(const KX::SubTasks<SyncTask>& subTasks) {
    return InnerTask::createTask(subTasks);
}

// Recurses through nested compounds: if a leaf fails inside a track task inside a playlist task,
// each level asks its failed child until the leaf answers.
std::optional<WebDav::Error> CompoundSyncTask::getError() const {
    if (!innerTask_ || !innerTask_->failedTask_) return std::nullopt;
    const auto failed = std::dynamic_pointer_cast<SyncTask>(innerTask_->failedTask_);
    return failed ? failed->getError() : std::nullopt;
}

KX::Task::ExecutionResult CompoundSyncTask::doExecute(const KX::ProgressCallback& callback) {
    if (!innerTask_) return RESULT_SUCCESS;
    // The link back is set for the run alone and does not own the outer task, which already owns
    // the inner one; an owning pointer would form a cycle.
    innerTask_->outerTask_ = this;
    innerTask_->outerWeak_ = weak_from_this();
    const ExecutionResult result = innerTask_->execute(callback);
    innerTask_->outerTask_ = nullptr;
    innerTask_->outerWeak_.reset();
    return result;
}

CompoundSyncTask::InnerTaskPtr CompoundSyncTask::InnerTask::createTask(const KX::SubTasks<SyncTask>& subTasks) {
    return InnerTaskPtr(new InnerTask(convertSubTasks(subTasks)));
}

KX::SubTasks<KX::Task> CompoundSyncTask::InnerTask::convertSubTasks(const KX::SubTasks<SyncTask>& subTasks) {
    KX::SubTasks<KX::Task> converted;
    // Order and critical flag are carried over, as they decide how the inner compound runs and
    // when it stops.
    for (const auto& item : subTasks) converted.add(std::shared_ptr<KX::Task>(item.task), item.critical);
    return converted;
}

// Null outside a run, or when no shared_ptr owns the outer task; the hooks are then skipped.
CompoundSyncTask* CompoundSyncTask::InnerTask::outer() const {
    return outerTask_ && !outerWeak_.expired() ? outerTask_ : nullptr;
}

void CompoundSyncTask::InnerTask::beforeSubTask(const std::shared_ptr<KX::Task>& subTask) {
    if (CompoundSyncTask* task = outer()) task->beforeSubTask(subTask);
}

void CompoundSyncTask::InnerTask::afterSubTask(const std::shared_ptr<KX::Task>& subTask) {
    if (CompoundSyncTask* task = outer()) task->afterSubTask(subTask);
}

// SyncTrackTask --------------------------------------------------------------

std::shared_ptr<SyncTrackTask> SyncTrackTask::createTask(const MergedTrackPtr& track,
                                                         const KX::SubTasks<SyncTask>& subTasks) {
    if (!track) return nullptr;
    return std::shared_ptr<SyncTrackTask>(new SyncTrackTask(createInnerTask(subTasks), track));
}

// ErrorTask ------------------------------------------------------------------

std::shared_ptr<ErrorTask> ErrorTask::createTask(const WebDav::Error& error) {
    return std::shared_ptr<ErrorTask>(new ErrorTask(error));
}

// The preset error passes through the usual outcome rules: COMMUNICATION_ERROR, for example,
// becomes a fatal failure.
ErrorTask::ResultType ErrorTask::doExecuteForResult(const KX::ProgressCallback&) { return ResultType(error_); }

WebDav::CancellationCallback makeCancellationCallback(const KX::ProgressCallback& callback) {
    // Captures a copy of the callback, so the returned function does not depend on the caller's
    // reference.
    return [callback]() { return callback ? callback(KX::Progress{0, 0}) : KX::CONTINUE; };
}

}  // namespace Music
