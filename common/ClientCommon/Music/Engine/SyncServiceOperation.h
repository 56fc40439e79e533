#pragma once
// One playlist's upload to the watch or removal from it inside a sync run:
// builds the playlist's task tree from the local playlist and the cache's
// pending picture of it, runs it, and keeps the state, progress, position and
// error the screens show.
//
// Guarantees:
// - Every field is read and written under the operation's recursive mutex;
//   the tree and the caller's progress callback are always called without
//   it, so getStatus() and cancel() (main thread) never wait for a transfer.
// - prepare() and execute() and the tree's callbacks run on the device's
//   run-loop thread.
// - An upload can be cancelled in any state: before it runs it finishes at
//   once with CANCELLED; while it runs the tree stops at its next progress
//   check. A removal ignores cancel().
// - An operation never leaves STATE_FINISHED. A tree failure without an error
//   of its own is reported as GENERAL_ERROR. Once execute() returns, the tree
//   and the callbacks it held are released.
// - An operation the sync service stopped before it ran keeps the error that
//   stopped it (recordError), so its mark is not taken for a success.
// - Nothing throws except std::bad_alloc.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "common/ClientCommon/Music/Engine/PersonalMusicCache.h"
#include "common/ClientCommon/Music/Engine/SyncPlaylistTask.h"

namespace Music {

class SyncServiceOperation : public std::enable_shared_from_this<SyncServiceOperation> {
public:
    enum State : int { STATE_CREATED = 0, STATE_PREPARED = 1, STATE_EXECUTING = 2, STATE_FINISHED = 3 };

    struct Config {
        std::string playlistId;
        LocalPlaylistPtr localPlaylist;  // null for a removal
    };

    struct TracksStatus {
        std::set<std::string> waitingTracks;
        std::optional<std::string> currentTrack;
    };

    struct Status {
        State state = STATE_CREATED;
        bool cancelRequested = false;
        RemotePlaylistPtr currentDevicePlaylist;
        TracksStatus tracks;
        KX::Progress progress;
        std::optional<WebDav::Error> error;
        // Set when the operation finished: the writes the watch refused while
        // the operation went on without them (SyncPlaylistTask::getRefusedWrites).
        std::map<WebDav::Path, WebDav::Error> refusedWrites;
    };

    static std::shared_ptr<SyncServiceOperation> createForUpload(const LocalPlaylistPtr& playlist);
    static std::shared_ptr<SyncServiceOperation> createForDelete(const RemotePlaylistPtr& playlist);

    const std::string& getPlaylistId() const { return config_.playlistId; }
    const LocalPlaylistPtr& getLocalPlaylist() const { return config_.localPlaylist; }
    bool isUpload() const { return config_.localPlaylist != nullptr; }

    Status getStatus() const;
    // Builds or rebuilds the tree; true when the tree object changed.
    bool prepare(const PersonalMusicCachePtr& cache, const std::shared_ptr<WebDav::RequestsSender>& sender);
    // Runs the tree to its end (blocking) and answers its error.
    std::optional<WebDav::Error> execute(const KX::ProgressCallback& callback);
    void cancel();
    // Gives an operation that is not executing the error that stopped it:
    // one that never ran because its storage could not be booked (it stays
    // STATE_PREPARED), or one whose failure turned out to be a lost watch.
    // Ignored while the tree runs.
    void recordError(const WebDav::Error& error);
    // Whether the operation holds a task tree, i.e. has something to change
    // on the watch (false for a playlist already in sync, and once it ran).
    bool hasTask() const;

private:
    explicit SyncServiceOperation(Config config) : config_(std::move(config)) {}

    KX::CancellationResult mainTaskCallback(const KX::ProgressCallback& callback, const KX::Progress& progress);
    void trackTaskStarted(const std::shared_ptr<SyncPlaylistTask>& tree, const std::shared_ptr<SyncTrackTask>& task);
    void trackTaskFinished(const KX::ProgressCallback& callback);

    const Config config_;
    mutable std::recursive_mutex mutex_;
    State state_ = STATE_CREATED;
    bool cancel_ = false;
    RemotePlaylistPtr currentDevicePlaylist_;
    std::set<std::string> waitingTracks_;
    std::optional<std::string> currentTrack_;
    KX::Progress progress_;
    std::optional<WebDav::Error> error_;
    std::map<WebDav::Path, WebDav::Error> refusedWrites_;
    std::shared_ptr<SyncPlaylistTask> task_;
};

using SyncServiceOperationPtr = std::shared_ptr<SyncServiceOperation>;

}  // namespace Music
