#pragma once
// The only reader and writer of the user-made playlists' file, "playlists.db"
// in the per-user data folder (format: common/ClientCommon/Music/Library/
// PlaylistStoreFile.h).
//
// Guarantees:
// - Each change (addPlaylist, removePlaylist) is one atomic write of the
//   whole file (platform::AtomicFile, mode 0600): a crash leaves the old or
//   the new list, never a part.
// - Nothing the user made is lost to a file that cannot be read: a store file
//   that does not parse (truncated, hand-edited, not ours) is moved aside to
//   "playlists.db.unreadable-<seconds since 1970>" with an error in the log
//   before the store starts empty, so a later save never writes over it.
// - All calls are serialised by one recursive mutex per store; any thread.
//   Between processes (the client and the music-library tool) each change is
//   a read-change-write under the file lock "playlists.db.lock" beside the
//   file: the change is made to the list as the file holds it then, so one
//   program's change never drops another's. (Two changes of the same
//   playlist: the last wins.)
// - Nothing throws but std::bad_alloc.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/ClientCommon/Music/Engine/Track.h"

class KXInternalPlaylistStore {
public:
    // The process-wide store of the per-user file (made on first use).
    static KXInternalPlaylistStore& instance();
    // A store of the file at PATH (tools and tests).
    explicit KXInternalPlaylistStore(std::string path);

    // Re-reads the file (made empty when missing) into playlists().
    void readPlaylists();
    // The same as readPlaylists(): the file is the document.
    void reload() { readPlaylists(); }
    // The playlists as last read or changed.
    std::vector<Music::LocalPlaylistInfo> playlists() const;
    // Stores RECORD in place of one with the same unique identifier (the new
    // one goes last) and saves once. False when saving failed.
    bool addPlaylist(const Music::LocalPlaylistInfo& record);
    // Removes the playlists with RECORD's unique identifier and saves when
    // one was removed. False when none was there or saving failed.
    bool removePlaylist(const Music::LocalPlaylistInfo& record);
    // Writes the whole list. False (and an error in the log) on failure.
    bool save();
    const std::string& getPlaylistsFilePath() const { return path_; }
    // Writes an empty list when no file exists; an existing file is untouched.
    void createIfNotExists();

    // "$XDG_DATA_HOME/KorvexRudozed/playlists.db".
    static std::string defaultPlaylistsFilePath();

private:
    bool removeWithoutSaving(const std::string& uniqueIdentifier);
    // Re-reads the file under its lock, applies EDIT, and saves when EDIT
    // answers true. False when the lock or the save failed, or nothing changed.
    bool change(const std::function<bool()>& edit);
    bool saveLocked();
    void moveAside(const std::string& why);

    const std::string path_;
    mutable std::recursive_mutex mutex_;
    std::vector<Music::LocalPlaylistInfo> items_;
};
