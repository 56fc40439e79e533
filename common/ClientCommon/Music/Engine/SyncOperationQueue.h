#pragma once
// The sync run's queue of playlist operations and the arithmetic around it:
// which operations a plan asks for (deletes first, one per playlist, reusing
// the operations already prepared), the order they run in, the run's
// progress in bytes of SBC data, and the storage booking each step needs.
//
// Guarantees:
// - SyncOperationQueue is plain data: it locks nothing and is guarded by its
//   owner's mutex (the sync service's). It never runs, prepares or cancels an
//   operation; it only orders them. An operation moves pending -> current ->
//   finished and never back.
// - buildOperations() only reads its arguments and makes operations, so it may
//   run without the owner's mutex on snapshots of the lists.
// - Progress: total = completed before + the current operation's total + the
//   totals of the pending operations; completed = completed before + what the
//   current operation has done. "Completed before" sums the totals of the
//   operations finished in this run.
// - Nothing here throws except std::bad_alloc.

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/ClientCommon/Music/Engine/SyncServiceOperation.h"
#include "common/ClientCommon/Site/Error.h"
#include "common/ClientCommon/Site/OktuService.h"

namespace Music {

// What a sync run is asked to do: remove these watch playlists, upload these
// local ones. Equal when both lists hold the same objects in the same order.
struct SyncServiceParams {
    std::vector<RemotePlaylistPtr> toDelete;
    std::vector<LocalPlaylistPtr> toUpload;

    bool operator==(const SyncServiceParams& other) const = default;
};

// Whether OPERATION is for the playlist whose unique identifier is PLAYLISTID.
bool isSamePlaylist(const SyncServiceOperationPtr& operation, const std::string& playlistId);

class SyncOperationQueue {
public:
    using Operations = std::vector<SyncServiceOperationPtr>;

    // The pending list PLAN asks for, given the running operation CURRENT and
    // the pending list PENDING: every delete before every upload, at most one
    // operation per playlist id (an id in both lists is only deleted), and the
    // waiting operations the plan still wants taken over with their trees.
    // The running operation is never replaced; it stands for a delete of its
    // own playlist when it is one, and for an upload of the very same local
    // playlist object.
    static Operations buildOperations(const SyncServiceParams& plan, const SyncServiceOperationPtr& current,
                                      const Operations& pending);

    const Operations& getPending() const { return pending_; }
    const SyncServiceOperationPtr& getCurrent() const { return current_; }
    const Operations& getFinished() const { return finished_; }
    uint64_t getCompletedBefore() const { return completedBefore_; }

    // Replaces the pending list; true when its length changed.
    bool replacePending(Operations operations);
    // Drops the pending operations that are not STATE_PREPARED; true when
    // any was dropped.
    bool dropUnprepared();
    // Puts OPERATION at the front of the pending list.
    void putFirst(const SyncServiceOperationPtr& operation);
    // The first pending operation becomes the current one; null when none waits.
    SyncServiceOperationPtr startNext();
    // The current operation joins the finished list and its total is added
    // to "completed before". CHANGEDWATCH tells whether it had anything to
    // do on the watch (a playlist already in sync has not).
    void finishCurrent(bool changedWatch);
    // Whether an operation finished in this pass changed the watch: only
    // then is the watch read again and another pass made.
    bool passChangedWatch() const { return passChangedWatch_; }
    // The finished list is emptied (a new pass begins); "completed before" stays.
    void clearFinished() {
        finished_.clear();
        passChangedWatch_ = false;
    }
    // Everything dropped and zeroed: the run ended.
    void reset();

    // The run's progress as the header describes it.
    KX::Progress computeProgress() const;
    // Progress with the current operation at CURRENTCOMPLETED, TOTAL kept.
    KX::Progress progressWithCurrent(const KX::Progress& last, uint64_t currentCompleted) const {
        return KX::Progress{last.total, completedBefore_ + currentCompleted};
    }

    // The ids of the playlists the watch held when the run began. An upload
    // the user cancels leaves its partial playlist behind only for a
    // playlist that was not on the watch then (see shouldRemovePartialUpload).
    void setPlaylistsAtStart(std::set<std::string> ids) { playlistsAtStart_ = std::move(ids); }
    bool wasOnWatchAtStart(const std::string& id) const { return playlistsAtStart_.count(id) > 0; }

private:
    Operations pending_;
    SyncServiceOperationPtr current_;
    Operations finished_;
    uint64_t completedBefore_ = 0;
    bool passChangedWatch_ = false;
    std::set<std::string> playlistsAtStart_;
};

// The booking a step asks the web service for.
struct StorageReservation {
    uint64_t dataSize = 0;
    uint64_t entityCount = 0;
};

// Before an upload: the watch's pending playlists plus the upload's total,
// and one more entity for a playlist not yet on the watch.
StorageReservation reservationForUpload(const RemotePlaylistsCollection& pending, const std::string& playlistId,
                                        uint64_t uploadTotal);
// After a delete, and when the watch was re-read: the playlists as they stand.
StorageReservation reservationForPlaylists(const RemotePlaylistsCollection& playlists);
// RESERVATION with what CACHE's unread playlists hold on the watch (their
// files' bytes, one entity each): a playlist that could not be read keeps
// its booking.
StorageReservation keepingUnread(StorageReservation reservation, PersonalMusicCache& cache);

// The booking to send for the personal-music entry CURRENT; none when the
// web service already holds exactly those values.
std::optional<Site::OktuService::BaseInfo> makeStorageRequest(const Site::OktuService::BaseInfo& current,
                                                              const StorageReservation& reservation);

// How a failed booking stops an upload: cancelled -> CANCELLED, not enough
// space -> OUT_OF_SPACE, anything else -> CONNECTION_ERROR.
WebDav::Error reservationFailure(Site::Error error);

// Whether an upload the user cancelled on its own leaves a partial playlist
// to remove: only when the watch had no copy of it, neither when the run
// began nor when this upload began, and the cache now holds one.
bool shouldRemovePartialUpload(bool onWatchAtStart, bool onWatchWhenUploadBegan, bool inCacheNow);

}  // namespace Music
