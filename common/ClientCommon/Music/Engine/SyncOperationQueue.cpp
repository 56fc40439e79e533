/*
 * Turns a sync plan into an ordered list of playlist operations and keeps count while they run one
 * at a time. buildOperations() makes the list and replacePending() installs it; startNext() and
 * finishCurrent() then move each operation along, the latter adding its bytes to the running sum
 * that computeProgress() starts from. The free functions work out how much storage to book around
 * those steps.
 */
#include "common/ClientCommon/Music/Engine/SyncOperationQueue.h"

#include <algorithm>

namespace Music {

// A null operation matches no playlist, so callers may pass an empty current operation.
bool isSamePlaylist(const SyncServiceOperationPtr& operation, const std::string& playlistId) {
    return operation && operation->getPlaylistId() == playlistId;
}

namespace {

using Operations = SyncOperationQueue::Operations;

SyncServiceOperationPtr firstFor(const Operations& operations, const std::string& playlistId) {
    for (const auto& operation : operations)
        if (isSamePlaylist(operation, playlistId)) return operation;
    return nullptr;
}

// The operation that stands for deleting REMOTE; null when the running
// delete already does.
SyncServiceOperationPtr deleteFor(const RemotePlaylistPtr& remote, const SyncServiceOperationPtr& current,
                                  const Operations& pending) {
    const std::string& id = remote->getId();
    // The running operation is looked at before the waiting ones. A running upload cannot stand
    // for the delete, so a new delete is queued behind it.
    if (isSamePlaylist(current, id))
        return current->isUpload() ? SyncServiceOperation::createForDelete(remote) : nullptr;
    const auto waiting = firstFor(pending, id);
    if (waiting && !waiting->isUpload()) return waiting;
    return SyncServiceOperation::createForDelete(remote);
}

// The operation that stands for uploading LOCAL; null when the running
// upload of that very object already does.
SyncServiceOperationPtr uploadFor(const LocalPlaylistPtr& local, const SyncServiceOperationPtr& current,
                                  const Operations& pending) {
    const std::string& id = local->getId();
    // This compares object identity, not content: a new local object with the same id gets its own
    // operation, because the running one works from the old object.
    if (isSamePlaylist(current, id))
        return current->getLocalPlaylist() == local ? nullptr : SyncServiceOperation::createForUpload(local);
    const auto waiting = firstFor(pending, id);
    if (waiting && waiting->getLocalPlaylist() == local) return waiting;
    return SyncServiceOperation::createForUpload(local);
}

}  // namespace

Operations SyncOperationQueue::buildOperations(const SyncServiceParams& plan, const SyncServiceOperationPtr& current,
                                               const Operations& pending) {
    Operations built;
    // Shared by both loops, and insert().second is false for an id already seen. Deleting A and
    // uploading A and B therefore gives a delete of A and an upload of B.
    std::set<std::string> handled;
    for (const auto& remote : plan.toDelete) {
        if (!remote || !handled.insert(remote->getId()).second) continue;
        if (auto operation = deleteFor(remote, current, pending)) built.push_back(operation);
    }
    for (const auto& local : plan.toUpload) {
        if (!local || !handled.insert(local->getId()).second) continue;
        if (auto operation = uploadFor(local, current, pending)) built.push_back(operation);
    }
    return built;
}

bool SyncOperationQueue::replacePending(Operations operations) {
    // Only the length is compared: swapping two operations for two different ones returns false.
    const bool changed = operations.size() != pending_.size();
    pending_ = std::move(operations);
    return changed;
}

bool SyncOperationQueue::dropUnprepared() {
    const auto before = pending_.size();
    // Each entry is dereferenced here and in computeProgress(), so the pending list must hold no
    // null operation.
    std::erase_if(pending_, [](const SyncServiceOperationPtr& operation) {
        return operation->getStatus().state != SyncServiceOperation::STATE_PREPARED;
    });
    return pending_.size() != before;
}

void SyncOperationQueue::putFirst(const SyncServiceOperationPtr& operation) {
    if (operation) pending_.insert(pending_.begin(), operation);
}

SyncServiceOperationPtr SyncOperationQueue::startNext() {
    if (pending_.empty()) return nullptr;
    current_ = pending_.front();
    pending_.erase(pending_.begin());
    return current_;
}

void SyncOperationQueue::finishCurrent(bool changedWatch) {
    if (!current_) return;
    // Once true, the flag stays true until clearFinished() or reset().
    passChangedWatch_ = passChangedWatch_ || changedWatch;
    completedBefore_ += current_->getStatus().progress.total;
    finished_.push_back(current_);
    current_.reset();
}

void SyncOperationQueue::reset() {
    pending_.clear();
    current_.reset();
    finished_.clear();
    passChangedWatch_ = false;
    completedBefore_ = 0;
    playlistsAtStart_.clear();
}

KX::Progress SyncOperationQueue::computeProgress() const {
    // With 100 bytes completed before, a current operation at 30 of 50 and pending totals of 20
    // and 40, the result is 130 of 210.
    KX::Progress progress{completedBefore_, completedBefore_};
    if (current_) {
        const KX::Progress own = current_->getStatus().progress;
        progress.total += own.total;
        progress.completed += own.completed;
    }
    for (const auto& operation : pending_) progress.total += operation->getStatus().progress.total;
    return progress;
}

StorageReservation reservationForUpload(const RemotePlaylistsCollection& pending, const std::string& playlistId,
                                        uint64_t uploadTotal) {
    StorageReservation reservation = reservationForPlaylists(pending);
    reservation.dataSize += uploadTotal;
    // With three pending playlists of 900 bytes and an upload of 200, the booking is 1100 bytes
    // and four entities for a new playlist, or three entities if the id is already among them.
    if (!pending.getPlaylistWithId(playlistId)) ++reservation.entityCount;
    return reservation;
}

StorageReservation reservationForPlaylists(const RemotePlaylistsCollection& playlists) {
    return StorageReservation{playlists.calculateTotalDataSize(), playlists.size()};
}

StorageReservation keepingUnread(StorageReservation reservation, PersonalMusicCache& cache) {
    reservation.dataSize += cache.getUnreadDataSize();
    reservation.entityCount += cache.getUnreadCount();
    return reservation;
}

std::optional<Site::OktuService::BaseInfo> makeStorageRequest(const Site::OktuService::BaseInfo& current,
                                                              const StorageReservation& reservation) {
    // Starting from a copy keeps the entry's other fields, so the comparison below can differ only
    // through the two values set here.
    Site::OktuService::BaseInfo request = current;
    request.allocatedBytes = reservation.dataSize;
    request.numEntities = reservation.entityCount;
    if (request == current) return std::nullopt;
    return request;
}

WebDav::Error reservationFailure(Site::Error error) {
    switch (error) {
        case Site::Error::CANCELLED: return WebDav::Error(WebDav::Error::CANCELLED);
        case Site::Error::NOT_ENOUGH_SPACE: return WebDav::Error(WebDav::Error::OUT_OF_SPACE);
        default: return WebDav::Error(WebDav::Error::CONNECTION_ERROR);
    }
}

bool shouldRemovePartialUpload(bool onWatchAtStart, bool onWatchWhenUploadBegan, bool inCacheNow) {
    return inCacheNow && !onWatchAtStart && !onWatchWhenUploadBegan;
}

}  // namespace Music
