/*
 * Carries one playlist through prepare(), execute() and getStatus(). prepare() merges the local
 * playlist with the cache's pending remote one and builds a task tree if they differ; execute()
 * runs that tree, and its callbacks write progress and track position into fields that getStatus()
 * copies out. State moves from created to prepared, executing and finished, and each method checks
 * it under the mutex before changing anything, because cancel() may come from another thread
 * between two steps. The mutex is released while the tree or the caller's callback runs.
 */
#include "common/ClientCommon/Music/Engine/SyncServiceOperation.h"

namespace Music {

using Lock = std::lock_guard<std::recursive_mutex>;

std::shared_ptr<SyncServiceOperation> SyncServiceOperation::createForUpload(const LocalPlaylistPtr& playlist) {
    if (!playlist) return nullptr;
    return std::shared_ptr<SyncServiceOperation>(new SyncServiceOperation(Config{playlist->getId(), playlist}));
}

// Keeps just the id: the null local playlist marks a removal, and prepare() looks the remote
// playlist up in the cache again.
std::shared_ptr<SyncServiceOperation> SyncServiceOperation::createForDelete(const RemotePlaylistPtr& playlist) {
    if (!playlist) return nullptr;
    return std::shared_ptr<SyncServiceOperation>(new SyncServiceOperation(Config{playlist->getId(), nullptr}));
}

SyncServiceOperation::Status SyncServiceOperation::getStatus() const {
    Lock lock(mutex_);
    return Status{state_,    cancel_, currentDevicePlaylist_, TracksStatus{waitingTracks_, currentTrack_},
                  progress_, error_,  refusedWrites_};
}

// Works in two locked sections with the merge between them. True also when an existing tree is
// dropped because nothing is left to sync; false when the state forbids preparing or the tree
// stays as it was.
bool SyncServiceOperation::prepare(const PersonalMusicCachePtr& cache,
                                   const std::shared_ptr<WebDav::RequestsSender>& sender) {
    if (!cache) return false;
    const RemotePlaylistPtr remote = cache->getPendingPlaylist(config_.playlistId);
    {
        Lock lock(mutex_);
        if (state_ != STATE_CREATED && state_ != STATE_PREPARED) return false;
        // Compares pointers, not contents: a tree built from this very remote object is still
        // valid. Without a tree the merge is always redone.
        if (task_ && task_->getInputPlaylist()->getRemotePlaylist() == remote) return false;
    }
    const MergedPlaylistPtr merged = MergedPlaylist::create(config_.localPlaylist, remote);

    Lock lock(mutex_);
    // The lock was released for the merge, so a cancel() may have finished the operation
    // meanwhile; going on would set it back to prepared.
    if (state_ != STATE_CREATED && state_ != STATE_PREPARED) return false;
    bool replaced = false;
    if (!task_ || task_->getInputPlaylist()->getRemotePlaylist() != remote) {
        currentDevicePlaylist_ = remote;
        std::shared_ptr<SyncPlaylistTask> task;
        if (merged && merged->getSyncStatus() != SyncStatus::IN_SYNC &&
            merged->getSyncStatus() != SyncStatus::NOTHING_TO_SYNC)
            task = SyncPlaylistTask::createTask(merged, cache, sender);
        if (task != task_) {
            task_ = task;
            replaced = true;
            // Track keys form a set, so tasks sharing a key count once: keys A, B, A give {A, B},
            // and the first start of A leaves {B}.
            waitingTracks_.clear();
            if (task_)
                for (const auto& trackTask : task_->getTrackTasks())
                    waitingTracks_.insert(trackTask->getTrack()->getIdentity().getKey());
            progress_ = task_ ? task_->progress() : KX::Progress{};
        }
    }
    state_ = STATE_PREPARED;
    return replaced;
}

// Returns none without running anything when the state is not prepared, for instance after an
// early cancel(), so none alone does not prove that a transfer took place.
std::optional<WebDav::Error> SyncServiceOperation::execute(const KX::ProgressCallback& callback) {
    std::shared_ptr<SyncPlaylistTask> tree;
    {
        Lock lock(mutex_);
        if (state_ != STATE_PREPARED) return std::nullopt;
        state_ = STATE_EXECUTING;
        tree = task_;
        // No tree means the playlist needs no change; the operation finishes without calling the
        // callback.
        if (!tree) {
            state_ = STATE_FINISHED;
            cancel_ = false;
            return std::nullopt;
        }
    }
    const auto self = shared_from_this();
    for (const auto& trackTask : tree->getTrackTasks()) {
        // Held weakly because the callback is stored in the track task itself; a strong pointer
        // would make the task own itself.
        const std::weak_ptr<SyncTrackTask> weakTask = trackTask;
        trackTask->setOnStartCallback([self, tree, weakTask]() {
            if (auto task = weakTask.lock()) self->trackTaskStarted(tree, task);
        });
        trackTask->setOnFinishCallback([self, callback]() { self->trackTaskFinished(callback); });
    }
    const KX::Task::ExecutionResult result = tree->execute(
        [self, callback](const KX::Progress& progress) { return self->mainTaskCallback(callback, progress); });
    auto refused = tree->getRefusedWrites();
    // Tasks that never ran still hold their callbacks, and with them this
    // operation and the tree: release them.
    for (const auto& trackTask : tree->getTrackTasks()) {
        trackTask->setOnStartCallback(nullptr);
        trackTask->setOnFinishCallback(nullptr);
    }

    Lock lock(mutex_);
    if (state_ != STATE_EXECUTING) return error_;
    state_ = STATE_FINISHED;
    // The request flag is cleared whatever the outcome. A cancel that came after the last progress
    // check leaves a successful result standing.
    cancel_ = false;
    task_.reset();
    currentDevicePlaylist_ = tree->getCurrentPaylist();
    currentTrack_.reset();
    waitingTracks_.clear();
    progress_ = tree->progress();
    refusedWrites_ = std::move(refused);
    // The outcome is decided by the result, not by the tree's error, since a cancelled compound
    // reports none.
    switch (result) {
        case KX::Task::RESULT_SUCCESS: error_.reset(); break;
        case KX::Task::RESULT_CANCELLED: error_ = WebDav::Error(WebDav::Error::CANCELLED); break;
        default: error_ = tree->getError().value_or(WebDav::Error(WebDav::Error::GENERAL_ERROR)); break;
    }
    return error_;
}

// Stores the progress before looking at the cancel flag, so the status shows the last report even
// when the answer is CANCEL.
KX::CancellationResult SyncServiceOperation::mainTaskCallback(const KX::ProgressCallback& callback,
                                                              const KX::Progress& progress) {
    {
        Lock lock(mutex_);
        if (state_ != STATE_EXECUTING) return KX::CANCEL;
        progress_ = progress;
        if (cancel_) return KX::CANCEL;
    }
    return callback ? callback(progress) : KX::CONTINUE;
}

void SyncServiceOperation::trackTaskStarted(const std::shared_ptr<SyncPlaylistTask>& tree,
                                            const std::shared_ptr<SyncTrackTask>& task) {
    Lock lock(mutex_);
    if (state_ != STATE_EXECUTING) return;
    currentDevicePlaylist_ = tree->getCurrentPaylist();
    const std::string key = task->getTrack()->getIdentity().getKey();
    waitingTracks_.erase(key);
    currentTrack_ = key;
}

// Repeats the last known progress to give the caller a turn between tracks. The callback's answer
// is dropped here; a wish to stop takes effect when mainTaskCallback() asks again.
void SyncServiceOperation::trackTaskFinished(const KX::ProgressCallback& callback) {
    if (!callback) return;
    KX::Progress progress;
    {
        Lock lock(mutex_);
        if (state_ != STATE_EXECUTING) return;
        progress = progress_;
    }
    callback(progress);
}

void SyncServiceOperation::cancel() {
    if (!isUpload()) return;
    Lock lock(mutex_);
    switch (state_) {
        case STATE_EXECUTING: cancel_ = true; break;
        case STATE_CREATED:
        case STATE_PREPARED:
            // Finishing here is enough to keep the upload from running: prepare() and execute()
            // both turn away a finished operation.
            state_ = STATE_FINISHED;
            error_ = WebDav::Error(WebDav::Error::CANCELLED);
            task_.reset();
            waitingTracks_.clear();
            break;
        default: break;
    }
}

bool SyncServiceOperation::hasTask() const {
    Lock lock(mutex_);
    return task_ != nullptr;
}

void SyncServiceOperation::recordError(const WebDav::Error& error) {
    Lock lock(mutex_);
    // execute() sets the error itself when the tree ends, so one recorded now would be
    // overwritten. The state is left alone in the other cases.
    if (state_ == STATE_EXECUTING) return;
    error_ = error;
}

}  // namespace Music
