#pragma once
// One playlist's task tree: brings the watch's copy of a merged playlist in
// line with the local one, or removes a playlist that exists only on the
// watch, together with its playlist files.
//
// Order of work on the watch: the playlist's folder, then the playlist file
// in its desired state (as it will be when every task succeeds); then per
// changed track the deletion of a file the track no longer needs and the
// track's SBC upload, each followed by a new current state in memory; last
// the playlist file as it really stands, written with the cache's other
// pending changes.
//
// Guarantees:
// - One tree never uploads the same content twice nor deletes the same file
//   twice; a file that is the target of some content is never deleted. Two
//   entries with the same content both name the one file, also when that file
//   was already on the watch before the sync.
// - A watch file shorter than the SBC data of the content it claims to hold
//   (a broken-off upload) counts as missing and is uploaded again.
// - A tree that fails or is cancelled leaves the cache's pending copy and
//   getCurrentPaylist() describing what the finished tasks achieved.
// - Built and run on the device's run-loop thread with the cache it was
//   given; nothing locks; nothing throws except std::bad_alloc.

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/ClientCommon/Music/Engine/FileTasks.h"
#include "common/ClientCommon/Music/Engine/MergedPlaylist.h"
#include "common/ClientCommon/Music/Engine/PersonalMusicCache.h"

namespace Music {

class SyncPlaylistTask : public CompoundSyncTask {
public:
    class FileTasksManager;
    class Helper;
    struct Data;

    // Null when any argument is null.
    static std::shared_ptr<SyncPlaylistTask> createTask(const MergedPlaylistPtr& playlist,
                                                        const PersonalMusicCachePtr& cache,
                                                        const std::shared_ptr<WebDav::RequestsSender>& sender);

    const MergedPlaylistPtr& getInputPlaylist() const;
    const std::vector<std::shared_ptr<SyncTrackTask>>& getTrackTasks() const;
    RemotePlaylistPtr getCurrentPaylist() const;
    const WebDav::Path& getPlaylistPath() const;
    // The writes of this playlist the watch refused, by path, and why: track
    // uploads that failed (the tree goes on without them) and files of the
    // cache's last save that are still unwritten (this playlist's files, the
    // master and the all-tracks file). Cancelled and interrupted writes are
    // not refusals.
    std::map<WebDav::Path, WebDav::Error> getRefusedWrites() const;

protected:
    void onFinish() override;

private:
    SyncPlaylistTask(InnerTaskPtr inner, std::shared_ptr<Data> data)
        : CompoundSyncTask(std::move(inner)), data_(std::move(data)) {}
    std::shared_ptr<Data> data_;
};

class SyncPlaylistTask::FileTasksManager {
public:
    static std::shared_ptr<FileTasksManager> create(PersonalMusicCachePtr cache,
                                                    std::shared_ptr<WebDav::RequestsSender> sender);

    std::shared_ptr<DeleteTask> createDeletionTaskIfNeeded(const RemoteTrackPtr& track);
    std::shared_ptr<UploadAudioDataTask> createUploadTaskIfNeeded(const LocalTrackPtr& track, const WebDav::Path& path);
    std::shared_ptr<UploadAudioDataTask> getUploadTask(const LocalTrackPtr& track) const;
    std::shared_ptr<DeleteTask> getDeletionTask(const RemoteTrackPtr& track) const;
    const std::map<std::string, std::shared_ptr<UploadAudioDataTask>>& getUploadTasks() const { return uploadTasks_; }

private:
    PersonalMusicCachePtr cache_;
    std::shared_ptr<WebDav::RequestsSender> requestsSender_;
    std::map<std::string, std::shared_ptr<UploadAudioDataTask>> uploadTasks_;
    // The uploads in the order they run; each queues the ReplayGain
    // measurements of the next kMeasuredAhead.
    static constexpr size_t kMeasuredAhead = 2;
    std::vector<std::shared_ptr<UploadAudioDataTask>> uploadOrder_;
    std::map<WebDav::Path, std::shared_ptr<DeleteTask>> deletionTasks_;
};

struct SyncPlaylistTask::Data {
    PersonalMusicCachePtr cache;
    std::shared_ptr<WebDav::RequestsSender> sender;
    MergedPlaylistPtr inputPlaylist;
    std::vector<std::shared_ptr<SyncTrackTask>> trackTasks;
    std::shared_ptr<FileTasksManager> fileTasksManager;
    WebDav::Path playlistPath;
    RemotePlaylistPtr currentPlaylist;
    // The watch's files that really hold their content, by path.
    std::map<WebDav::Path, RemoteTrackPtr> presentFiles;
    // Where each content (by hash) lives in this playlist's folder.
    std::map<std::string, WebDav::Path> targets;
};

class SyncPlaylistTask::Helper {
public:
    enum PlaylistBuildMode { MODE_DESIRED = 0, MODE_CURRENT = 1 };

    static std::string getAudioFileName(const std::string& hash);
    static RemotePlaylistPtr buildPlaylist(const Data& data, PlaylistBuildMode mode);
    // True when TRACK is on the watch but shorter than LOCAL's SBC data.
    static bool isShortFile(const RemoteTrackPtr& track, const LocalTrackPtr& local);

    class SavePlaylistTask : public BaseSyncTask<void> {
    protected:
        explicit SavePlaylistTask(std::weak_ptr<Data> data) : BaseSyncTask<void>(0), data_(std::move(data)) {}
        bool updateCache(PlaylistBuildMode mode);
        ResultType saveCache(const KX::ProgressCallback& callback);
        bool refreshCurrent();
        std::weak_ptr<Data> data_;
    };
    class SaveDesiredPlaylistTask;
    class SaveIntermediatePlaylistTask;
    class SaveFinalPlaylistTask;
};

class SyncPlaylistTask::Helper::SaveDesiredPlaylistTask : public SavePlaylistTask {
public:
    static std::shared_ptr<SaveDesiredPlaylistTask> createTask(std::weak_ptr<Data> data);

protected:
    using SavePlaylistTask::SavePlaylistTask;
    ResultType doExecuteForResult(const KX::ProgressCallback& callback) override;
};

class SyncPlaylistTask::Helper::SaveIntermediatePlaylistTask : public SavePlaylistTask {
public:
    static std::shared_ptr<SaveIntermediatePlaylistTask> createTask(std::weak_ptr<Data> data);

protected:
    using SavePlaylistTask::SavePlaylistTask;
    ResultType doExecuteForResult(const KX::ProgressCallback& callback) override;
};

class SyncPlaylistTask::Helper::SaveFinalPlaylistTask : public SavePlaylistTask {
public:
    static std::shared_ptr<SaveFinalPlaylistTask> createTask(std::weak_ptr<Data> data);

protected:
    using SavePlaylistTask::SavePlaylistTask;
    ResultType doExecuteForResult(const KX::ProgressCallback& callback) override;
};

}  // namespace Music
