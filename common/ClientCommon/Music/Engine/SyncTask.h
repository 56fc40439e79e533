#pragma once
// The engine's task types over KX::Task: every change a sync makes on the
// watch is a task that carries the WebDAV error it ended with.
//
// Guarantees:
// - A leaf (BaseSyncTask) turns its WebDav::Result into an outcome: no error
//   succeeds, CANCELLED cancels, COMMUNICATION_ERROR and CONNECTION_ERROR are
//   fatal, every other error is a plain failure.
// - A compound (CompoundSyncTask) runs its sub-tasks in order under the rules
//   of KX::CompoundTask and remembers the sub-task that stopped it; its
//   getError() is that sub-task's, so the error of the leaf at the bottom of
//   a chain of failed compounds reaches the top. A cancelled tree reports no
//   error: its outcome says so. A non-critical failure leaves no trace.
// - Work units are bytes of SBC data: only uploads have a non-zero total.
// - Trees are built and run on one thread (the device's run-loop thread);
//   nothing here locks and nothing throws except std::bad_alloc.

#include <cstdint>
#include <memory>
#include <optional>

#include "common/ClientCommon/Music/Engine/MergedPlaylist.h"
#include "common/ClientCommon/Util/Task.h"
#include "common/ClientCommon/WebDAV/Types.h"

namespace Music {

class SyncTask : public KX::Task {
public:
    using KX::Task::Task;
    // None when there is no error to report (not run, succeeded, cancelled compound).
    virtual std::optional<WebDav::Error> getError() const = 0;
};

using SyncTaskPtr = std::shared_ptr<SyncTask>;

class CompoundSyncTask : public SyncTask {
public:
    class InnerTask;
    using InnerTaskPtr = std::shared_ptr<InnerTask>;

    static std::shared_ptr<CompoundSyncTask> createTask(const KX::SubTasks<SyncTask>& subTasks);
    static InnerTaskPtr createInnerTask(const KX::SubTasks<SyncTask>& subTasks);

    std::optional<WebDav::Error> getError() const override;

    // Called around every sub-task the compound runs (empty here).
    virtual void beforeSubTask(const std::shared_ptr<KX::Task>& /*subTask*/) {}
    virtual void afterSubTask(const std::shared_ptr<KX::Task>& /*subTask*/) {}

protected:
    explicit CompoundSyncTask(InnerTaskPtr innerTask);
    ExecutionResult doExecute(const KX::ProgressCallback& callback) override;

private:
    InnerTaskPtr innerTask_;
};

class CompoundSyncTask::InnerTask : public KX::CompoundTask {
public:
    static InnerTaskPtr createTask(const KX::SubTasks<SyncTask>& subTasks);
    static KX::SubTasks<KX::Task> convertSubTasks(const KX::SubTasks<SyncTask>& subTasks);

    const std::shared_ptr<KX::Task>& failedTask() const { return failedTask_; }

private:
    friend class CompoundSyncTask;
    explicit InnerTask(const KX::SubTasks<KX::Task>& subTasks) : KX::CompoundTask(subTasks) {}

    void onFail(const std::shared_ptr<KX::Task>& subTask) override { failedTask_ = subTask; }
    void beforeSubTask(const std::shared_ptr<KX::Task>& subTask) override;
    void afterSubTask(const std::shared_ptr<KX::Task>& subTask) override;
    CompoundSyncTask* outer() const;

    CompoundSyncTask* outerTask_ = nullptr;
    std::weak_ptr<KX::Task> outerWeak_;
    std::shared_ptr<KX::Task> failedTask_;
};

// The sub-tree of one track; the operation reads which merged track it syncs.
class SyncTrackTask : public CompoundSyncTask {
public:
    // Null when TRACK is null; SUBTASKS may be empty.
    static std::shared_ptr<SyncTrackTask> createTask(const MergedTrackPtr& track,
                                                     const KX::SubTasks<SyncTask>& subTasks);
    const MergedTrackPtr& getTrack() const { return track_; }

private:
    SyncTrackTask(InnerTaskPtr inner, MergedTrackPtr track)
        : CompoundSyncTask(std::move(inner)), track_(std::move(track)) {}
    MergedTrackPtr track_;
};

// A leaf whose work answers a WebDav::Result of T (void or a byte count).
template <class T>
class BaseSyncTask : public SyncTask {
public:
    using ResultType = WebDav::Result<T>;

    std::optional<WebDav::Error> getError() const override {
        if (!result_ || !result_->isError()) return std::nullopt;
        return *result_->error();
    }

protected:
    explicit BaseSyncTask(uint64_t total) : SyncTask(total) {}

    virtual ResultType doExecuteForResult(const KX::ProgressCallback& callback) = 0;
    virtual ExecutionResult processResult(const ResultType& result) const { return defaultOutcome(result); }

    ExecutionResult doExecute(const KX::ProgressCallback& callback) override {
        result_ = doExecuteForResult(callback);
        return processResult(*result_);
    }

    static ExecutionResult defaultOutcome(const ResultType& result) {
        if (!result.isError()) return RESULT_SUCCESS;
        switch (result.error()->code()) {
            case WebDav::Error::CANCELLED: return RESULT_CANCELLED;
            case WebDav::Error::COMMUNICATION_ERROR:
            case WebDav::Error::CONNECTION_ERROR: return RESULT_FATAL_FAILURE;
            default: return RESULT_FAILURE;
        }
    }

    std::optional<ResultType> result_;
};

// A leaf that sends its requests through a sender to one path on the watch.
template <class T>
class WebDavTask : public BaseSyncTask<T> {
public:
    const WebDav::Path& getPath() const { return path_; }

protected:
    WebDavTask(std::shared_ptr<WebDav::RequestsSender> sender, WebDav::Path path, uint64_t total)
        : BaseSyncTask<T>(total), requestsSender_(std::move(sender)), path_(std::move(path)) {}

    std::shared_ptr<WebDav::RequestsSender> requestsSender_;
    WebDav::Path path_;
};

// A leaf that only reports a fixed error.
class ErrorTask : public BaseSyncTask<void> {
public:
    static std::shared_ptr<ErrorTask> createTask(const WebDav::Error& error);

protected:
    ResultType doExecuteForResult(const KX::ProgressCallback& callback) override;

private:
    explicit ErrorTask(const WebDav::Error& error) : BaseSyncTask<void>(0), error_(error) {}
    WebDav::Error error_;
};

// The cancellation function of a leaf: asks CALLBACK with a zero progress,
// which leaves the task's progress unchanged. Empty callback: CONTINUE.
WebDav::CancellationCallback makeCancellationCallback(const KX::ProgressCallback& callback);

}  // namespace Music
