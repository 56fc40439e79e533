#pragma once
// A local playlist paired with its copy on the watch (either may be missing),
// with what a sync would have to do for the playlist and for each entry.
//
// Guarantees:
// - Made by create() on the building thread and never changed afterwards:
//   shared between threads without locks. Nothing here locks or throws
//   except std::bad_alloc.
// - The merged tracks of a pair list the entries only on the watch first,
//   then the local entries in local order.
// - A watch file shorter than the SBC data of the same content on this
//   computer counts as missing (TO_UPLOAD): it is what a broken-off upload
//   leaves behind.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/ClientCommon/Music/Engine/Playlist.h"

namespace Music {

class SyncStatus {
public:
    enum Value : int { IN_SYNC = 0, TO_UPLOAD = 1, TO_UPDATE = 2, TO_DELETE = 3, NOTHING_TO_SYNC = 4 };
    constexpr SyncStatus(Value value = NOTHING_TO_SYNC) : value_(value) {}
    constexpr Value value() const { return value_; }
    constexpr operator Value() const { return value_; }

private:
    Value value_;
};

class MergedTrack {
public:
    using LocalItemPtr = LocalPlaylist::ItemPtr;
    using RemoteItemPtr = RemotePlaylist::ItemPtr;

    // Null when both tracks are null.
    static std::shared_ptr<MergedTrack> create(const TrackIdentity& identity, const LocalTrackPtr& local,
                                               const RemoteTrackPtr& remote);
    // An entry only on this computer; null when the item or its track is null.
    static std::shared_ptr<MergedTrack> create(const LocalItemPtr& localItem);
    // An entry only on the watch; null when the item or its track is null.
    static std::shared_ptr<MergedTrack> create(const RemoteItemPtr& remoteItem);

    const TrackIdentity& getIdentity() const { return identity_; }
    const LocalTrackPtr& getLocalTrack() const { return local_; }
    const RemoteTrackPtr& getRemoteTrack() const { return remote_; }
    SyncStatus getSyncStatus() const { return status_; }
    int getLocalError() const { return localError_; }
    int getRemoteError() const { return remoteError_; }

private:
    TrackIdentity identity_;
    LocalTrackPtr local_;
    RemoteTrackPtr remote_;
    SyncStatus status_;
    int localError_ = 0;
    int remoteError_ = 0;
};

using MergedTrackPtr = std::shared_ptr<MergedTrack>;

class MergedPlaylist {
public:
    // Null when both are null, or both are present with different ids.
    static std::shared_ptr<MergedPlaylist> create(const LocalPlaylistPtr& local, const RemotePlaylistPtr& remote);

    const LocalPlaylistPtr& getLocalPlaylist() const { return local_; }
    const RemotePlaylistPtr& getRemotePlaylist() const { return remote_; }
    SyncStatus getSyncStatus() const { return status_; }
    const std::vector<MergedTrackPtr>& getTracks() const { return tracks_; }

    std::string getPlaylistId() const;
    uint64_t getLocalDataSize() const;
    uint64_t getRemoteDataSize() const;
    // 0 in sync or with nothing to sync; else local minus remote size.
    int64_t getPendingDataSize() const;
    bool isUploadable() const;
    bool isDeletable() const { return remote_ != nullptr; }

private:
    void mergeBoth();
    void mergeLocalOnly();
    void mergeRemoteOnly();

    LocalPlaylistPtr local_;
    RemotePlaylistPtr remote_;
    SyncStatus status_;
    std::vector<MergedTrackPtr> tracks_;
};

using MergedPlaylistPtr = std::shared_ptr<MergedPlaylist>;

}  // namespace Music
