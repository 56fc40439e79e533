/*
 * Compares a local playlist with its watch copy and derives a status for each entry, then one for
 * the whole playlist. MergedPlaylist::create() picks one of three merges, depending on which sides
 * exist; each merge builds its MergedTrack objects and sets the playlist status from them or from
 * the side that is missing. Entries are paired by identity key, and a pair is judged by errors,
 * metadata, hash and size. The size and upload getters then read only the stored sides and status.
 */
#include "common/ClientCommon/Music/Engine/MergedPlaylist.h"

#include "common/ClientCommon/Music/Engine/Utils.h"

namespace Music {

namespace {

// The two statuses that leave a sync nothing to do.
bool isSettled(SyncStatus status) { return status == SyncStatus::IN_SYNC || status == SyncStatus::NOTHING_TO_SYNC; }

// Local errors are decided first. A local track with an error other than NO_READER gives TO_DELETE
// whatever the watch holds. With NO_READER there is no content to compare, so equal metadata alone
// counts as IN_SYNC.
SyncStatus trackStatus(const LocalTrackPtr& local, const RemoteTrackPtr& remote, int localError, int remoteError) {
    const bool sameMetadata = local && remote && local->getMetadata() == remote->getMetadata();
    if (localError == LocalTrack::READY) {
        if (remoteError != 0) return SyncStatus::TO_UPLOAD;
        // sameMetadata is true only when both tracks exist, so testing it first also guards the
        // two hash calls.
        return sameMetadata && local->getHash() == remote->getHash() ? SyncStatus::IN_SYNC : SyncStatus::TO_UPDATE;
    }
    if (!local || localError != LocalTrack::NO_READER) return SyncStatus::TO_DELETE;
    if (remoteError != 0) return SyncStatus::TO_UPLOAD;
    return sameMetadata ? SyncStatus::IN_SYNC : SyncStatus::TO_UPDATE;
}

}  // namespace

std::shared_ptr<MergedTrack> MergedTrack::create(const TrackIdentity& identity, const LocalTrackPtr& local,
                                                 const RemoteTrackPtr& remote) {
    if (!local && !remote) return nullptr;
    auto merged = std::make_shared<MergedTrack>();
    merged->identity_ = identity;
    merged->local_ = local;
    merged->remote_ = remote;
    merged->localError_ = local ? local->getError() : LocalTrack::NO_FILE;
    merged->remoteError_ = remote ? remote->getState() : RemoteTrack::MISSING;
    // A watch file shorter than the content's SBC data is what a broken-off
    // upload leaves: it counts as missing, so the next sync sends it again.
    if (local && remote && merged->localError_ == LocalTrack::READY && merged->remoteError_ == RemoteTrack::PRESENT &&
        local->getHash() == remote->getHash() && remote->getSize() < local->getSize())
        merged->remoteError_ = RemoteTrack::MISSING;
    // Must follow the size check, which may have changed remoteError_. With equal hashes, 1000
    // bytes here and 600 on the watch, the result is TO_UPLOAD, although remote_ still holds the
    // short track.
    merged->status_ = trackStatus(local, remote, merged->localError_, merged->remoteError_);
    return merged;
}

std::shared_ptr<MergedTrack> MergedTrack::create(const LocalItemPtr& item) {
    if (!item || !item->track) return nullptr;
    auto merged = std::make_shared<MergedTrack>();
    merged->identity_ = item->identity;
    merged->local_ = item->track;
    merged->localError_ = item->track->getError();
    // Stays 0 although there is no watch track; the status, not this field, tells that the entry
    // is absent there.
    merged->remoteError_ = 0;
    // Depends on the numeric order of LocalTrack's error values: anything above NO_READER has
    // nothing to upload, so renumbering them changes the result.
    merged->status_ =
        merged->localError_ <= LocalTrack::NO_READER ? SyncStatus::TO_UPLOAD : SyncStatus::NOTHING_TO_SYNC;
    return merged;
}

std::shared_ptr<MergedTrack> MergedTrack::create(const RemoteItemPtr& item) {
    if (!item || !item->track) return nullptr;
    auto merged = std::make_shared<MergedTrack>();
    merged->identity_ = item->identity;
    merged->remote_ = item->track;
    merged->localError_ = 0;
    merged->remoteError_ = item->track->getState();
    // Holds whatever state the watch track reports, since no local entry wants it.
    merged->status_ = SyncStatus::TO_DELETE;
    return merged;
}

std::shared_ptr<MergedPlaylist> MergedPlaylist::create(const LocalPlaylistPtr& local, const RemotePlaylistPtr& remote) {
    if (!local && !remote) return nullptr;
    // Past these two checks at least one side is set, which getPlaylistId() relies on.
    if (local && remote && !Utils::Playlists::isSamePlaylist(local, remote)) return nullptr;
    auto merged = std::make_shared<MergedPlaylist>();
    merged->local_ = local;
    merged->remote_ = remote;
    if (local && remote)
        merged->mergeBoth();
    else if (local)
        merged->mergeLocalOnly();
    else
        merged->mergeRemoteOnly();
    return merged;
}

void MergedPlaylist::mergeBoth() {
    // A new name alone makes the playlist TO_UPDATE, even when every track is in sync.
    bool changed = local_->getName() != remote_->getName();
    const auto& localContent = local_->getContent();
    const auto& remoteContent = remote_->getContent();
    for (const auto& item : remoteContent.getItems()) {
        // Paired entries are left to the second loop, so each one is listed once.
        if (localContent.getItem(item->identity.getKey())) continue;
        if (auto track = MergedTrack::create(item)) {
            tracks_.push_back(track);
            changed = true;
        }
    }
    // Local entries expected on the watch, in local order. An entry that exists only here and
    // cannot be uploaded is left out; otherwise it would keep the playlist at TO_UPDATE after
    // every sync. Local A, X, B with X unusable against A, B on the watch is IN_SYNC.
    std::vector<LocalPlaylist::ItemPtr> usable;
    for (const auto& item : localContent.getItems()) {
        const auto remoteItem = remoteContent.getItem(item->identity.getKey());
        const auto track = remoteItem ? MergedTrack::create(item->identity, item->track, remoteItem->track)
                                      : MergedTrack::create(item);
        if (!track) continue;
        tracks_.push_back(track);
        if (!isSettled(track->getSyncStatus())) changed = true;
        if (track->getSyncStatus() != SyncStatus::NOTHING_TO_SYNC) usable.push_back(item);
    }
    // Tracks that are all settled can still be in another order: local A, B against B, A on the
    // watch gives TO_UPDATE. The size test comes first so that one index fits both lists.
    if (!changed) {
        const auto& remoteItems = remoteContent.getItems();
        if (usable.size() != remoteItems.size()) {
            changed = true;
        } else {
            for (size_t i = 0; i < usable.size() && !changed; ++i)
                changed = usable[i]->identity.getKey() != remoteItems[i]->identity.getKey();
        }
    }
    status_ = changed ? SyncStatus::TO_UPDATE : SyncStatus::IN_SYNC;
}

void MergedPlaylist::mergeLocalOnly() {
    // One uploadable track turns this into TO_UPLOAD; an empty playlist, or one with only unusable
    // tracks, keeps it.
    status_ = SyncStatus::NOTHING_TO_SYNC;
    for (const auto& item : local_->getContent().getItems()) {
        auto track = MergedTrack::create(item);
        if (!track) continue;
        if (track->getSyncStatus() != SyncStatus::NOTHING_TO_SYNC) status_ = SyncStatus::TO_UPLOAD;
        tracks_.push_back(track);
    }
}

void MergedPlaylist::mergeRemoteOnly() {
    // Set before the loop, so a watch playlist without tracks is to be deleted too.
    status_ = SyncStatus::TO_DELETE;
    for (const auto& item : remote_->getContent().getItems())
        if (auto track = MergedTrack::create(item)) tracks_.push_back(track);
}

std::string MergedPlaylist::getPlaylistId() const { return local_ ? local_->getId() : remote_->getId(); }
uint64_t MergedPlaylist::getLocalDataSize() const { return local_ ? local_->getDataSize() : 0; }
uint64_t MergedPlaylist::getRemoteDataSize() const { return remote_ ? remote_->getDataSize() : 0; }

int64_t MergedPlaylist::getPendingDataSize() const {
    if (isSettled(status_)) return 0;
    // Each size is cast before the subtraction, as the unsigned difference would wrap: 300 here
    // and 500 on the watch gives -200.
    return static_cast<int64_t>(getLocalDataSize()) - static_cast<int64_t>(getRemoteDataSize());
}

// With a local side the unsettled statuses are TO_UPLOAD and TO_UPDATE; TO_DELETE arises only
// without one.
bool MergedPlaylist::isUploadable() const { return local_ && !isSettled(status_); }

}  // namespace Music
