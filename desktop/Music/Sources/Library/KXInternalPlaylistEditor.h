#pragma once
// The edits a person makes to user-made playlists (make, rename, delete, add
// tracks, remove a track, move a track), on the store's records: what the
// music window and the music-library tool do to the store.
//
// Rules:
// - Playlist ids and track ids are compared ignoring (ASCII) letter case; the
//   first match counts. A track's id is its source track id when it has one,
//   else its file path.
// - Each edit is one save of the store (one atomic write), made under the
//   store's lock to the record as the file holds it then (never a copy read
//   earlier), touching that one record alone; an edit that changes nothing
//   writes nothing. A failed save, or a store that is refused, is an error
//   (kSaveFailed).
// - A move takes an insertion index counted before the move (0 to the track
//   count): the track at index i goes to position - 1 when i < position, else
//   to position.
// - Adding tracks appends those not already in the playlist (same path and
//   metadata) in their order.
// - Any thread, one at a time per editor; the store guards itself. Nothing
//   throws but std::bad_alloc.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/ClientCommon/Music/Engine/Track.h"
#include "desktop/Music/Sources/Library/KXInternalPlaylistStore.h"
#include "platform/base/Expected.h"

class KXInternalPlaylistEditor {
public:
    static constexpr const char* kErrorDomain = "KXInternalPlaylistEditor";
    enum Code {
        kNoPlaylist = 1,   // no stored playlist has that id
        kNoTrack = 2,      // the playlist has no track of that id
        kBadPosition = 3,  // a move beyond the track count
        kEmptyName = 4,    // a playlist name must not be empty
        kSaveFailed = 5,   // the store file could not be written (the log says why)
    };

    // Edits STORE's playlists as its file holds them at each edit.
    explicit KXInternalPlaylistEditor(KXInternalPlaylistStore& store) : store_(store) {}

    static std::string trackIdOf(const Music::LocalTrackInfo& track);

    // A new empty playlist {MACHINEID, new upper-case UUID, "database"} made at CREATIONTIME.
    platform::Expected<Music::LocalPlaylistInfo> createPlaylist(const std::string& name, const std::string& machineId,
                                                                int64_t creationTime);
    platform::Expected<void> deletePlaylist(const std::string& playlistId);
    platform::Expected<void> renamePlaylist(const std::string& playlistId, const std::string& name);
    // The number of tracks appended.
    platform::Expected<std::size_t> addTracks(const std::string& playlistId,
                                              const std::vector<Music::LocalTrackInfo>& tracks);
    platform::Expected<void> deleteTrack(const std::string& playlistId, const std::string& trackId);
    // The index the track ended at.
    platform::Expected<std::size_t> moveTrack(const std::string& playlistId, const std::string& trackId,
                                              std::size_t position);

private:
    using Change = KXInternalPlaylistStore::Change;
    using Outcome = platform::Expected<Change>;
    // Applies CHANGE to the playlist PLAYLISTID under the store's lock.
    platform::Expected<void> edit(const std::string& playlistId,
                                  const std::function<Outcome(Music::LocalPlaylistInfo&)>& change);
    platform::Error saveFailure() const;

    KXInternalPlaylistStore& store_;
};
