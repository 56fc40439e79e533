/*
 * Plans and runs the steps that bring one playlist on the watch in line with its local copy, or
 * remove it. createTask() settles the steps in advance: folder, desired and intermediate saves, a
 * group of file deletions and uploads for each track that needs work, and a final save. They share
 * one Data object, and buildPlaylist() reads the states of the upload and deletion tasks in it to
 * decide which files the playlist may name at that moment. A run that does not succeed ends with
 * one more update of the cache.
 */
#include "common/ClientCommon/Music/Engine/SyncPlaylistTask.h"

#include "common/ClientCommon/Music/Engine/Utils.h"

namespace Music {

namespace {

using Helper = SyncPlaylistTask::Helper;

// An empty path and the root both count as no place to write to or delete.
bool isUsable(const WebDav::Path& path) { return !path.empty() && !path.isRoot(); }
bool isUsable(const LocalTrackPtr& track) { return track && !track->hasError(); }
bool isPresent(const RemoteTrackPtr& track) { return track && track->getState() == RemoteTrack::PRESENT; }

// Failure and cancellation count as finished too, so a true result does not mean that the work was
// done.
bool isFinished(const std::shared_ptr<KX::Task>& task) {
    const auto state = task->state();
    return state == KX::Task::STATE_SUCCEEDED || state == KX::Task::STATE_FAILED || state == KX::Task::STATE_CANCELLED;
}

// A watch track for LOCAL's entry that names FILE (hash, size, path, presence).
RemoteTrackPtr trackOnFile(const LocalTrackPtr& local, const std::string& hash, uint64_t size, const WebDav::Path& path,
                           bool present) {
    RemoteTrack::Builder builder(local);
    builder.remoteTrack().setHash(hash);
    builder.remoteTrack().setSize(size);
    builder.setFilePath(path, present);
    return builder.buildRemoteTrack();
}

// What the watch's copy of a local playlist holds: the files that really hold
// their content, and where each content of the local playlist goes.
void indexFiles(SyncPlaylistTask::Data& data, const WebDav::Path& folder) {
    // Full size of each usable local content by hash; tracks with the same content share one
    // entry.
    std::map<std::string, uint64_t> expected;
    for (const MergedTrackPtr& merged : data.inputPlaylist->getTracks())
        if (isUsable(merged->getLocalTrack()))
            expected[merged->getLocalTrack()->getHash()] = merged->getLocalTrack()->getSize();
    if (const RemotePlaylistPtr& remote = data.inputPlaylist->getRemotePlaylist()) {
        for (const RemoteTrackPtr& track : remote->getContent().getTracks()) {
            if (!isPresent(track)) continue;
            auto size = expected.find(track->getHash());
            // A file of 700 bytes whose local content has 1000 is left out of presentFiles, so it
            // does not stop a new upload to its path. A file whose hash is not in the local
            // playlist has no size to compare with and is kept.
            if (size != expected.end() && track->getSize() < size->second) continue;  // broken off
            // Several entries may name one file; emplace keeps the first of them.
            data.presentFiles.emplace(track->getPath(), track);
        }
    }
    for (const auto& [hash, size] : expected) {
        // The file name comes from the hash alone, so two tracks with the same content share one
        // target in the playlist's folder.
        WebDav::Path target = folder;
        target += Helper::getAudioFileName(hash);
        data.targets[hash] = target;
    }
}

}  // namespace

// SyncPlaylistTask -----------------------------------------------------------

std::shared_ptr<SyncPlaylistTask> SyncPlaylistTask::createTask(const MergedPlaylistPtr& playlist,
                                                               const PersonalMusicCachePtr& cache,
                                                               const std::shared_ptr<WebDav::RequestsSender>& sender) {
    if (!playlist || !cache || !sender) return nullptr;
    auto data = std::make_shared<Data>();
    data->cache = cache;
    data->sender = sender;
    data->inputPlaylist = playlist;
    // Starts as the watch's copy, possibly null, and is replaced from the cache whenever
    // refreshCurrent() runs.
    data->currentPlaylist = playlist->getRemotePlaylist();
    data->fileTasksManager = FileTasksManager::create(cache, sender);
    if (data->currentPlaylist) data->playlistPath = data->currentPlaylist->getPath();
    // The save tasks get a weak pointer because Data holds the track tasks, whose sub tasks
    // include save tasks; a shared pointer there would form a cycle that keeps Data alive for
    // good.
    const std::weak_ptr<Data> weak = data;

    KX::SubTasks<SyncTask> tasks;
    if (!playlist->getLocalPlaylist()) {
        // Without a local playlist, files are removed only for status TO_DELETE and a usable path.
        // Otherwise the final save is the only step.
        if (playlist->getSyncStatus() == SyncStatus::TO_DELETE && isUsable(data->playlistPath)) {
            tasks.add(DeleteTask::createTask(sender, data->playlistPath, false), true);
            tasks.add(DeleteTask::createTask(sender, data->playlistPath.getParent(), true), false);
        }
    } else {
        // A playlist that already has a path on the watch keeps it. A new one gets a generated
        // folder name under the personal root, with the playlist file inside.
        if (!isUsable(data->playlistPath)) {
            WebDav::Path path(Utils::ROOT_PATH_PERSONAL);
            path += Utils::Personal::generateUniqueFilename();
            path += Utils::PLAYLIST_FILENAME;
            data->playlistPath = path;
        }
        // The path just built is checked again, so one that is still unusable leads to an error
        // task instead of file operations.
        if (!isUsable(data->playlistPath)) {
            tasks.add(ErrorTask::createTask(WebDav::Error::GENERAL_ERROR), true);
        } else {
            const WebDav::Path folder = data->playlistPath.getParent();
            tasks.add(CreateFolderTask::createTask(sender, folder), true);
            // These steps run after planning is over, so the desired save sees the upload tasks
            // created further down. The intermediate save that follows sets the cache back to what
            // the tasks have achieved so far, without sending it.
            tasks.add(Helper::SaveDesiredPlaylistTask::createTask(weak), true);
            tasks.add(Helper::SaveIntermediatePlaylistTask::createTask(weak), true);
            indexFiles(*data, folder);

            // targetPaths holds the places where content belongs. keep adds the present files that
            // usable tracks refer to now, which may lie under other names.
            std::set<WebDav::Path> keep;
            std::set<WebDav::Path> targetPaths;
            for (const auto& [hash, target] : data->targets) {
                keep.insert(target);
                targetPaths.insert(target);
            }
            for (const MergedTrackPtr& merged : playlist->getTracks()) {
                const RemoteTrackPtr& remote = merged->getRemoteTrack();
                if (isUsable(merged->getLocalTrack()) && remote && data->presentFiles.count(remote->getPath()))
                    keep.insert(remote->getPath());
            }

            FileTasksManager& files = *data->fileTasksManager;
            // A file that holds some content of the playlist is never deleted.
            auto deletion = [&](const RemoteTrackPtr& track) -> std::shared_ptr<DeleteTask> {
                if (!track || targetPaths.count(track->getPath())) return nullptr;
                return files.createDeletionTaskIfNeeded(track);
            };
            for (const MergedTrackPtr& merged : playlist->getTracks()) {
                const SyncStatus status = merged->getSyncStatus();
                // Such a track gets no track task either, so getTrackTasks() can be shorter than
                // the playlist.
                if (status == SyncStatus::IN_SYNC || status == SyncStatus::NOTHING_TO_SYNC) continue;
                KX::SubTasks<SyncTask> sub;
                const RemoteTrackPtr& remote = merged->getRemoteTrack();
                const LocalTrackPtr& local = merged->getLocalTrack();
                // Covers a watch file that no usable local track needs, such as that of a track
                // removed locally.
                if (remote && !keep.count(remote->getPath())) sub.add(deletion(remote), false);
                if (isUsable(local)) {
                    // indexFiles() entered the hash of every usable local track, so this lookup
                    // does not insert an empty path.
                    const WebDav::Path& target = data->targets[local->getHash()];
                    // True when a present file has this content under a path other than its
                    // target. The track's own watch file is then given up even if it is in keep,
                    // and the content is uploaded unless a file is already present at the target.
                    bool elsewhere = false;
                    for (const auto& [path, file] : data->presentFiles)
                        if (file->getHash() == local->getHash() && path != target) elsewhere = true;
                    if (elsewhere) sub.add(deletion(remote), false);
                    if (!data->presentFiles.count(target))
                        sub.add(files.createUploadTaskIfNeeded(local, target), false);
                }
                // Saving after each track's file work keeps the cache in step with the files, so a
                // run that stops halfway leaves a playlist matching what was done.
                if (!sub.empty()) sub.add(Helper::SaveIntermediatePlaylistTask::createTask(weak), false);
                auto trackTask = SyncTrackTask::createTask(merged, sub);
                data->trackTasks.push_back(trackTask);
                tasks.add(trackTask, false);
            }
        }
    }
    // Added on every route. For a playlist marked TO_DELETE, buildPlaylist() returns null, so this
    // step removes the entry from the cache and then saves the change.
    tasks.add(Helper::SaveFinalPlaylistTask::createTask(weak), true);
    // The task takes over the shared Data; the weak pointers in the save tasks can be locked only
    // while an owner like this one lives.
    return std::shared_ptr<SyncPlaylistTask>(new SyncPlaylistTask(createInnerTask(tasks), std::move(data)));
}

const MergedPlaylistPtr& SyncPlaylistTask::getInputPlaylist() const { return data_->inputPlaylist; }
const std::vector<std::shared_ptr<SyncTrackTask>>& SyncPlaylistTask::getTrackTasks() const { return data_->trackTasks; }
RemotePlaylistPtr SyncPlaylistTask::getCurrentPaylist() const { return data_->currentPlaylist; }
const WebDav::Path& SyncPlaylistTask::getPlaylistPath() const { return data_->playlistPath; }

std::map<WebDav::Path, WebDav::Error> SyncPlaylistTask::getRefusedWrites() const {
    std::map<WebDav::Path, WebDav::Error> refused;
    for (const auto& [hash, upload] : data_->fileTasksManager->getUploadTasks()) {
        // Only uploads that failed can report a refusal. Cancellations and interruptions are
        // filtered out, since they say nothing about whether the watch accepts the file.
        const auto error = upload->state() == KX::Task::STATE_FAILED ? upload->getError() : std::nullopt;
        if (error && error->code() != WebDav::Error::CANCELLED && !isInterruptionError(*error))
            refused.emplace(upload->getPath(), *error);
    }
    const WebDav::Path folder = data_->playlistPath.getParent();
    // The cache may list refusals of other playlists, so only the master playlist, this playlist's
    // file and paths directly in its folder are taken. emplace keeps the upload's error when both
    // sources name the same path.
    for (const auto& [path, error] : data_->cache->getRefusedWrites())
        if (path == Utils::Personal::getMasterPlaylistPath() || path == getFilePath() ||
            (isUsable(data_->playlistPath) && path.getParent() == folder))
            refused.emplace(path, error);
    return refused;
}

void SyncPlaylistTask::onFinish() {
    // After success the final save has already done this. Otherwise the cache is updated directly
    // from the task states, and nothing is sent to the watch.
    if (state() == STATE_SUCCEEDED) return;
    Helper::SaveIntermediatePlaylistTask::createTask(data_)->execute(nullptr);
}

// FileTasksManager -----------------------------------------------------------

std::shared_ptr<SyncPlaylistTask::FileTasksManager> SyncPlaylistTask::FileTasksManager::create(
    PersonalMusicCachePtr cache, std::shared_ptr<WebDav::RequestsSender> sender) {
    auto manager = std::make_shared<FileTasksManager>();
    manager->cache_ = std::move(cache);
    manager->requestsSender_ = std::move(sender);
    return manager;
}

std::shared_ptr<DeleteTask> SyncPlaylistTask::FileTasksManager::createDeletionTaskIfNeeded(
    const RemoteTrackPtr& track) {
    // One deletion per path: a second track on the same file gets null, as does a track whose file
    // is not present.
    if (!isPresent(track) || deletionTasks_.count(track->getPath())) return nullptr;
    auto task = DeleteTask::createTask(requestsSender_, track->getPath(), false);
    deletionTasks_[track->getPath()] = task;
    return task;
}

std::shared_ptr<UploadAudioDataTask> SyncPlaylistTask::FileTasksManager::createUploadTaskIfNeeded(
    const LocalTrackPtr& track, const WebDav::Path& path) {
    // One upload per content: a second track with the same hash gets null here but finds the
    // shared task through getUploadTask(). A track without a reader is refused because the upload
    // task is built on it.
    if (!track || !isUsable(path) || track->getError() == LocalTrack::NO_READER || uploadTasks_.count(track->getHash()))
        return nullptr;
    auto task = UploadAudioDataTask::createTask(requestsSender_, path, track->getReader());
    uploadTasks_[track->getHash()] = task;
    // Hands the new reader to the uploads queued just before it, nearest first. If kMeasuredAhead
    // were 2, a fourth upload's reader would go to the third and the second. The new task is
    // appended afterwards, so it does not receive its own reader.
    for (size_t back = 1; back <= kMeasuredAhead && back <= uploadOrder_.size(); ++back)
        uploadOrder_[uploadOrder_.size() - back]->addFollowingReader(track->getReader());
    uploadOrder_.push_back(task);
    return task;
}

std::shared_ptr<UploadAudioDataTask> SyncPlaylistTask::FileTasksManager::getUploadTask(
    const LocalTrackPtr& track) const {
    if (!track) return nullptr;
    // The search is by hash, not by track object, so any track with the same content finds the
    // same upload.
    auto found = uploadTasks_.find(track->getHash());
    return found == uploadTasks_.end() ? nullptr : found->second;
}

std::shared_ptr<DeleteTask> SyncPlaylistTask::FileTasksManager::getDeletionTask(const RemoteTrackPtr& track) const {
    if (!track) return nullptr;
    auto found = deletionTasks_.find(track->getPath());
    return found == deletionTasks_.end() ? nullptr : found->second;
}

// Helper ---------------------------------------------------------------------

std::string SyncPlaylistTask::Helper::getAudioFileName(const std::string& hash) {
    return hash + "." + Utils::DEFAULT_FILE_EXTENSION;
}

// Recognises an upload that broke off: the same hash as the local track but fewer bytes, such as
// 700 of 1000.
bool SyncPlaylistTask::Helper::isShortFile(const RemoteTrackPtr& track, const LocalTrackPtr& local) {
    return isPresent(track) && isUsable(local) && track->getHash() == local->getHash() &&
           track->getSize() < local->getSize();
}

// Builds the playlist in local order, choosing for each item the watch file it may name under
// MODE. Null means that there should be no playlist, and updateCache() then removes the entry.
RemotePlaylistPtr SyncPlaylistTask::Helper::buildPlaylist(const Data& data, PlaylistBuildMode mode) {
    const MergedPlaylistPtr& merged = data.inputPlaylist;
    if (!isUsable(data.playlistPath) || merged->getSyncStatus() == SyncStatus::TO_DELETE) return nullptr;
    const LocalPlaylistPtr& local = merged->getLocalPlaylist();
    // With no local copy and no request to delete, the watch's version stands unchanged.
    if (!local) return merged->getRemotePlaylist();

    RemotePlaylist::Builder builder;
    builder.playlist().setDescription(local->getDescription());
    builder.playlist().setPath(data.playlistPath);
    // Links each local item to its merged track by identity key; items without a match are skipped
    // below.
    std::map<std::string, MergedTrackPtr> byKey;
    for (const MergedTrackPtr& track : merged->getTracks())
        if (track->getLocalTrack()) byKey[track->getIdentity().getKey()] = track;

    const FileTasksManager& files = *data.fileTasksManager;
    for (const auto& item : local->getContent().getItems()) {
        auto found = byKey.find(item->identity.getKey());
        if (found == byKey.end()) continue;
        const MergedTrackPtr& m = found->second;
        const LocalTrackPtr& localTrack = item->track;
        const RemoteTrackPtr& watchTrack = m->getRemoteTrack();
        const auto upload = files.getUploadTask(localTrack);
        const auto deletion = files.getDeletionTask(watchTrack);
        RemoteTrackPtr chosen;
        if (upload) {
            const bool succeeded = upload->state() == KX::Task::STATE_SUCCEEDED;
            // The desired version names the upload's file before it exists, with the expected
            // total as its size. Once the upload has succeeded, both modes use the bytes really
            // sent: a file expected at 1000 that took 980 is listed with 980.
            if (mode == MODE_DESIRED || succeeded) {
                chosen = trackOnFile(localTrack, upload->getHash(),
                                     succeeded ? upload->getUploadedBytes() : upload->progress().total,
                                     upload->getPath(), true);
            } else if (!isShortFile(watchTrack, localTrack)) {
                // The new file is not there yet, so the old entry stays, unless it is a broken-off
                // copy of this same content.
                chosen = watchTrack;
            }
        } else if (deletion) {
            // The entry stays in the current version until the deletion ends, even by failure or
            // cancellation. The desired version drops it at once.
            if (mode == MODE_CURRENT && !isFinished(deletion)) chosen = watchTrack;
        } else if (m->getSyncStatus() == SyncStatus::TO_UPDATE && watchTrack) {
            // The file on the watch stays as it is, with its hash, size and path, while the rest
            // of the entry is built from the local track.
            chosen = trackOnFile(localTrack, watchTrack->getHash(), watchTrack->getSize(), watchTrack->getPath(),
                                 isPresent(watchTrack));
        } else if (isPresent(watchTrack) && !isShortFile(watchTrack, localTrack)) {
            chosen = watchTrack;
        } else if (isUsable(localTrack)) {
            // The content's file is already on the watch for another entry: name it.
            auto target = data.targets.find(localTrack->getHash());
            // First from hash to target path, then from path to present file. A miss in either
            // step leaves the watch's own entry, which may be null.
            auto file = target == data.targets.end() ? data.presentFiles.end() : data.presentFiles.find(target->second);
            if (file != data.presentFiles.end())
                chosen = trackOnFile(localTrack, file->second->getHash(), file->second->getSize(), file->first, true);
            else
                chosen = watchTrack;
        } else {
            chosen = watchTrack;
        }
        // A usable track with no file to name is still added under its source id, with a null
        // track. An unusable one is left out.
        if (chosen)
            builder.playlist().content().add(item->identity.getSourceId(), chosen);
        else if (isUsable(localTrack))
            builder.playlist().content().add(item->identity.getSourceId(), nullptr);
    }
    return Utils::Playlists::validatePlaylist(builder.buildRemotePlaylist());
}

bool SyncPlaylistTask::Helper::SavePlaylistTask::updateCache(PlaylistBuildMode mode) {
    // The lock fails once the owning task has released Data; callers turn the false result into
    // GENERAL_ERROR.
    const auto data = data_.lock();
    if (!data) return false;
    if (const RemotePlaylistPtr playlist = buildPlaylist(*data, mode))
        data->cache->insertPlaylist(playlist);
    else
        data->cache->removePlaylist(data->playlistPath);
    return true;
}

bool SyncPlaylistTask::Helper::SavePlaylistTask::refreshCurrent() {
    const auto data = data_.lock();
    if (!data) return false;
    // Reads back what updateCache() stored, so it has to run after it.
    data->currentPlaylist = data->cache->getPendingPlaylist(data->inputPlaylist->getPlaylistId());
    return true;
}

SyncPlaylistTask::Helper::SavePlaylistTask::ResultType SyncPlaylistTask::Helper::SavePlaylistTask::saveCache(
    const KX::ProgressCallback& callback) {
    const auto data = data_.lock();
    if (!data) return WebDav::Error(WebDav::Error::GENERAL_ERROR);
    // The progress callback serves here to let the save be cancelled.
    const WebDav::API api(data->sender, makeCancellationCallback(callback));
    return data->cache->saveChanges(api);
}

std::shared_ptr<Helper::SaveDesiredPlaylistTask> Helper::SaveDesiredPlaylistTask::createTask(std::weak_ptr<Data> data) {
    return std::shared_ptr<SaveDesiredPlaylistTask>(new SaveDesiredPlaylistTask(std::move(data)));
}

Helper::SavePlaylistTask::ResultType Helper::SaveDesiredPlaylistTask::doExecuteForResult(
    const KX::ProgressCallback& callback) {
    // currentPlaylist is not refreshed here, because the desired version can name files that are
    // not uploaded yet.
    if (!updateCache(MODE_DESIRED)) return WebDav::Error(WebDav::Error::GENERAL_ERROR);
    return saveCache(callback);
}

std::shared_ptr<Helper::SaveIntermediatePlaylistTask> Helper::SaveIntermediatePlaylistTask::createTask(
    std::weak_ptr<Data> data) {
    return std::shared_ptr<SaveIntermediatePlaylistTask>(new SaveIntermediatePlaylistTask(std::move(data)));
}

Helper::SavePlaylistTask::ResultType Helper::SaveIntermediatePlaylistTask::doExecuteForResult(
    const KX::ProgressCallback&) {
    // Touches the cache and currentPlaylist only, so it can run after each track without a request
    // to the watch.
    if (!updateCache(MODE_CURRENT) || !refreshCurrent()) return WebDav::Error(WebDav::Error::GENERAL_ERROR);
    return {};
}

std::shared_ptr<Helper::SaveFinalPlaylistTask> Helper::SaveFinalPlaylistTask::createTask(std::weak_ptr<Data> data) {
    return std::shared_ptr<SaveFinalPlaylistTask>(new SaveFinalPlaylistTask(std::move(data)));
}

Helper::SavePlaylistTask::ResultType Helper::SaveFinalPlaylistTask::doExecuteForResult(
    const KX::ProgressCallback& callback) {
    // By now the upload and deletion states are settled, so the current version is the outcome of
    // the run. Its save result becomes the result of this step.
    if (!updateCache(MODE_CURRENT) || !refreshCurrent()) return WebDav::Error(WebDav::Error::GENERAL_ERROR);
    return saveCache(callback);
}

}  // namespace Music
