#pragma once
// The updaters of the watch's playlist files: what a file holds (saved),
// what it should hold (pending), and the requests that bring the one to the
// other. RemotePlaylistUpdater keeps one playlist file and its folder,
// MasterPlaylistUpdater the master file, AllTracksPlaylistUpdater the
// all-tracks file.
//
// Guarantees:
// - Used on one thread (the device's service thread); nothing here locks.
//   Every request goes through the WebDav::API passed in, whose cancellation
//   callback ends a request with CANCELLED.
// - Interruption errors (COMMUNICATION_ERROR, CONNECTION_ERROR, CANCELLED)
//   end every operation and are returned; the updater keeps the state it had
//   reached. Writes (folder creation, PUT) return every error and leave the
//   saved state as it was.
// - A file is sent only when its content changes (identifiers compared).
// - Deletion is confined to one playlist folder, /personal/NAME with a plain
//   NAME (Utils::Personal): a playlist updater whose path is not
//   /personal/NAME/playlist.jspf reads, writes and deletes nothing. Its
//   folder is deleted whole only when the playlist file is really missing
//   (not in the folder's listing, or NOT_FOUND on reading it), or was read
//   and holds no usable playlist. A listing or read failing for another
//   reason, or a file above JSPF::kMaxFileSize, leaves the folder as it is;
//   the updater is then "unread" (isUnread): it knows nothing of the file
//   but why it could not be read (getReadError) and the bytes its folder's
//   listing showed (getUnreadDataSize), so that nothing else takes its place.
// - The master file is written when what it should hold differs from what
//   it holds, or when the file on the watch is not byte for byte the file
//   this engine writes for what it holds (entries that name no usable
//   playlist, a wrong identifier): a repaired master is written once.

#include <memory>
#include <optional>
#include <string>

#include "common/ClientCommon/Music/Engine/JSPF.h"
#include "common/ClientCommon/Music/Engine/MergedPlaylist.h"
#include "common/ClientCommon/WebDAV/API.h"

namespace Music {

bool isInterruptionError(const WebDav::Error& error);

class RemotePlaylistUpdater {
public:
    // Watches the folder listing of a playlist file for the parser.
    class ParserDelegate final : public JSPF::PersonalPlaylistParser::Delegate {
    public:
        explicit ParserDelegate(WebDav::FolderContentPtr content);
        std::shared_ptr<const WebDav::ObjectInfo> getFileAtPath(const WebDav::Path& path) const override;

    private:
        WebDav::FolderContentPtr contentFolder_;
    };

    static std::shared_ptr<RemotePlaylistUpdater> createPtr(const WebDav::Path& path);
    // PLAYLIST pending (TO_UPLOAD); an empty path for null.
    static std::shared_ptr<RemotePlaylistUpdater> createPtr(const RemotePlaylistPtr& playlist);

    // False, changing nothing, for a playlist of another path.
    bool setPendingPlaylist(const RemotePlaylistPtr& playlist);
    void setSavedPlaylist(const RemotePlaylistPtr& playlist, const std::string& hash);
    void reset();

    const WebDav::Path& getPath() const { return path_; }
    const RemotePlaylistPtr& getSavedPlaylist() const { return saved_; }
    const RemotePlaylistPtr& getPendingPlaylist() const { return pending_; }
    const std::string& getSavedHash() const { return savedHash_; }
    SyncStatus getSyncStatus() const { return status_; }
    // The last reload could not read the file for a reason other than its
    // absence: the folder was left alone and nothing is known of it.
    bool isUnread() const { return readError_.has_value(); }
    // Why the last reload could not read the file (set while isUnread()):
    // the request's error, GENERAL_ERROR for a file above the size cap.
    const std::optional<WebDav::Error>& getReadError() const { return readError_; }
    // The bytes of the files the folder's listing showed beside the playlist
    // file while isUnread() (0 when the listing itself failed).
    uint64_t getUnreadDataSize() const { return unreadDataSize_; }

    MasterPlaylist::Item getMasterItemForSavedPlaylist() const;
    MasterPlaylist::Item getMasterItemForPendingPlaylist() const;

    // Whether something was written or deleted.
    WebDav::Result<bool> save(const WebDav::API& api);
    WebDav::Result<> reload(const WebDav::API& api);

private:
    explicit RemotePlaylistUpdater(WebDav::Path path) : path_(std::move(path)) {}
    void determineSyncStatus();
    WebDav::Result<> rewriteValidated(const WebDav::API& api);
    WebDav::Result<> cleanFolder(const WebDav::API& api, const WebDav::FolderContentPtr& listing);

    WebDav::Path path_;
    RemotePlaylistPtr saved_;
    std::string savedHash_;
    RemotePlaylistPtr pending_;
    JSPF::SerializedDataPtr pendingData_;
    SyncStatus status_ = SyncStatus::NOTHING_TO_SYNC;
    std::optional<WebDav::Error> readError_;
    uint64_t unreadDataSize_ = 0;
};

using RemotePlaylistUpdaterPtr = std::shared_ptr<RemotePlaylistUpdater>;

class MasterPlaylistUpdater {
public:
    static std::shared_ptr<MasterPlaylistUpdater> createPtr();

    // Ignores an item whose path names no playlist file; replaces the first
    // item of the same path, else appends.
    void addItem(const MasterPlaylist::Item& item);
    void deleteItem(const WebDav::Path& path);
    void setSavedPlaylist(const std::shared_ptr<const MasterPlaylist>& master);
    void reset();

    const std::shared_ptr<const MasterPlaylist>& getSavedPlaylist() const { return saved_; }
    const MasterPlaylistPtr& getPendingPlaylist() const { return pending_; }

    // Whether the file was written.
    WebDav::Result<bool> synchronize(const WebDav::API& api);
    WebDav::Result<> reload(const WebDav::API& api);

private:
    MasterPlaylistUpdater() : pending_(std::make_shared<MasterPlaylist>()) {}
    std::shared_ptr<const MasterPlaylist> saved_;
    MasterPlaylistPtr pending_;
    // The watch's file is exactly what this engine writes for saved_; false
    // after a reload that read anything else (dropped entries, a wrong
    // identifier), so that the repaired file is written.
    bool savedAsWritten_ = false;
};

using MasterPlaylistUpdaterPtr = std::shared_ptr<MasterPlaylistUpdater>;

// /personal/playlist.jspf
WebDav::Path getFilePath();

class AllTracksPlaylistUpdater {
public:
    static std::shared_ptr<AllTracksPlaylistUpdater> createPtr();

    WebDav::Result<> reload(const WebDav::API& api);
    WebDav::Result<> update(const WebDav::API& api, const RemotePlaylistsCollection& playlists);
    const std::optional<std::string>& getSavedHash() const { return savedHash_; }

private:
    AllTracksPlaylistUpdater() = default;
    std::optional<std::string> savedHash_;
};

using AllTracksPlaylistUpdaterPtr = std::shared_ptr<AllTracksPlaylistUpdater>;

}  // namespace Music
