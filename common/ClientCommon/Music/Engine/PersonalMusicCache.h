#pragma once
// The engine's in-memory mirror of the watch's music folder "/personal": it
// reads the folder once (reloadPlaylists), repairs what it finds, keeps the
// saved and pending state of every playlist file through the updaters, and
// writes all pending changes in one pass (saveChanges): the master file, the
// all-tracks file, then each playlist file or folder deletion.
//
// Guarantees:
// - Used by one thread at a time (the device's service thread); nothing here
//   locks. Requests go through the WebDav::API passed in.
// - A failure of the network never looks like an empty watch: only NOT_FOUND
//   on the listing of "/personal" reads as a watch without music (and drops
//   all this cache held of the folder, as if made anew); any other
//   error of that listing fails reloadPlaylists before anything is written,
//   and the cache stays unloaded. Interruption errors (COMMUNICATION_ERROR,
//   CONNECTION_ERROR, CANCELLED) end every operation and are returned; other
//   failed requests are passed over and retried by the next pass.
// - What is deleted: files directly in /personal other than the master and
//   all-tracks files; inside a playlist folder /personal/NAME what its
//   playlist does not name; a whole playlist folder only when its playlist
//   file is really missing or unusable, or when its playlist was removed.
//   "/personal" itself is never deleted, nor anything outside it; entries
//   whose names are not plain (Utils::Personal) are left alone.
// - A playlist whose file could not be read (see RemotePlaylistUpdater::
//   isUnread) keeps its master entry, and while one exists the all-tracks
//   file is left as it is rather than written without its tracks. Its
//   identity is unknown, so getUnreadError() tells those who would put a
//   playlist on the watch that it may be this one, and its bytes stay
//   counted (getUnreadDataSize, getUnreadCount). A watch without a master
//   file gets none while a playlist is unread: the first master lists the
//   watch's playlists in the order the watch lists them.
// - Writes the watch refuses during saveChanges are passed over (the next
//   pass retries them) but kept in getRefusedWrites() until the same file is
//   written.

#include <map>
#include <memory>
#include <optional>

#include "common/ClientCommon/Music/Engine/PlaylistUpdaters.h"

namespace Music {

class PersonalMusicCache {
public:
    struct InternalData {
        InternalData();
        // The updater of a playlist file path (made and stored on first use);
        // null for a path that names no playlist file in a playlist folder.
        RemotePlaylistUpdaterPtr getPlaylistUpdater(const WebDav::Path& path);

        MasterPlaylistUpdaterPtr masterUpdater;
        AllTracksPlaylistUpdaterPtr allTracksUpdater;
        std::map<WebDav::Path, RemotePlaylistUpdaterPtr> playlistUpdaters;
        // The files the last writes of saveChanges could not write, and why.
        std::map<WebDav::Path, WebDav::Error> refusedWrites;
        bool loaded = false;
    };

    static std::shared_ptr<PersonalMusicCache> createPtr();

    bool isLoaded();
    RemotePlaylistsCollection getSavedPlaylists();
    RemotePlaylistsCollection getPendingPlaylists();
    RemotePlaylistPtr getSavedPlaylist(const std::string& id);
    RemotePlaylistPtr getPendingPlaylist(const std::string& id);

    WebDav::Result<> reloadPlaylists(const WebDav::API& api);
    WebDav::Result<> reloadPlaylist(const WebDav::API& api, const WebDav::Path& path);
    WebDav::Result<> saveChanges(const WebDav::API& api);

    // The read error of a playlist whose file could not be read; none when
    // every playlist was read.
    std::optional<WebDav::Error> getUnreadError();
    uint64_t getUnreadDataSize();
    size_t getUnreadCount();
    const std::map<WebDav::Path, WebDav::Error>& getRefusedWrites() { return getInternalData().refusedWrites; }

    void insertPlaylist(const RemotePlaylistPtr& playlist);
    void removePlaylist(const WebDav::Path& path);
    void reset() { data_.reset(); }

    // The updaters, for inspection.
    InternalData& getInternalData();

private:
    PersonalMusicCache() = default;
    RemotePlaylistsCollection getAllPlaylists(bool pending);
    RemotePlaylistPtr getPlaylist(const std::string& id, bool pending);
    bool anyUnread() { return getUnreadCount() != 0; }
    // Passes over a failed write that does not interrupt, noting it under PATH.
    template <class R>
    bool noteWrite(const WebDav::Path& path, const R& result);

    std::shared_ptr<InternalData> data_;
};

using PersonalMusicCachePtr = std::shared_ptr<PersonalMusicCache>;

}  // namespace Music
