#pragma once
// The only reader and writer of the user-made playlists' file, "playlists.db"
// in the per-user data folder (format: common/ClientCommon/Music/Library/
// PlaylistStoreFile.h).
//
// Guarantees:
// - Each change is one atomic write of the whole file (platform::AtomicFile,
//   mode 0600): a crash leaves the old or the new list, never a part. A
//   symbolic link at the path stays a link: the file it leads to is written
//   (and, when damaged, set aside).
// - A path that is not a store is never written nor moved: a folder, a FIFO
//   or any other file that is not a regular one, a file that cannot be read,
//   and, at a path a person named, a file that does not begin as a store does
//   (someone else's file given by mistake). The store is then refused
//   (refusal() says why, the log too): it reads as empty and every change
//   fails. The program's own store (instance(), or made as an own file) is
//   ours whatever it holds: a file there that is no store is damaged.
// - Nothing the user made is lost to a damaged store (it begins as a store
//   but does not parse: truncated, hand-edited; or begins with a zero byte,
//   as a crash leaves a file whose blocks never reached the disk): it is moved aside to
//   "playlists.db.unreadable-<seconds since 1970>" (with "-1", "-2" and on
//   when that name is taken: never over an earlier copy), its whole records
//   are written to a new store at once, and the log names the place it went
//   (setAsidePath() too, for a tool to say it).
// - All calls are serialised by one recursive mutex per store; any thread.
//   Between processes (the client and the music-library tool) each change is
//   made under the file lock "playlists.db.lock" beside the file, to the list
//   as the file holds it then, so one program's change never drops another's.
//   An edit (editPlaylist) changes the one record it names, as it is then:
//   never a copy read earlier, never another record that shares its id.
// - Each record has an id of its own. A file that holds one id (ignoring
//   ASCII letter case) more than once (an old copy, a hand edit, two files
//   merged) keeps it for the first such record; each later one is given the
//   id with "-2" (or the next number free) added to its source id. The file
//   is saved so at once, under the lock; the log says it, and newIds() too
//   (for a tool to say it). The new ids follow from the file alone, so every
//   program that reads it gives the same ones. Nothing is dropped.
// - Elements of a record that this version does not know are kept on save.
// - Nothing throws but std::bad_alloc.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/ClientCommon/Music/Engine/Track.h"
#include "common/ClientCommon/Music/Library/PlaylistStoreFile.h"
#include "platform/base/Error.h"
#include "platform/base/Expected.h"

class KXInternalPlaylistStore {
public:
    static constexpr const char* kErrorDomain = "KXInternalPlaylistStore";
    enum Code { kNotAStore = 1 };

    // What an edit did to the record it was given.
    enum class Change { None, Changed, Removed };
    // An edit of one record: given the record (null when none has the id),
    // it changes it and answers what it did.
    using Edit = std::function<Change(Music::LocalPlaylistInfo* record)>;

    // The process-wide store of the per-user file (made on first use).
    static KXInternalPlaylistStore& instance();
    // Whose file the store's path is (see above).
    enum class Owner { PersonNamed, Program };
    // A store of the file at PATH (tools and tests).
    explicit KXInternalPlaylistStore(std::string path, Owner owner = Owner::PersonNamed);

    // Re-reads the file into playlists(); a missing file reads as no playlist
    // and is not made (nor is its lock): only a change writes the store.
    void readPlaylists();
    // The same as readPlaylists(): the file is the document.
    void reload() { readPlaylists(); }
    // The playlists as last read or changed.
    std::vector<Music::LocalPlaylistInfo> playlists() const;
    // Stores RECORD in place of those with the same unique identifier (the
    // new one goes last) and saves once. False when saving failed.
    bool addPlaylist(const Music::LocalPlaylistInfo& record);
    // Removes the playlists with RECORD's unique identifier and saves when
    // one was removed. False when none was there or saving failed.
    bool removePlaylist(const Music::LocalPlaylistInfo& record);
    // Under the lock, on the file as it is now: EDIT gets the first record
    // whose id is PLAYLISTID (ignoring ASCII letter case), or null; the file
    // is saved when EDIT changed or removed it. False only when the lock or
    // the save failed, or the store is refused. With no store file, EDIT hears
    // null, and neither the store nor its lock is made.
    bool editPlaylist(const std::string& playlistId, const Edit& edit);
    // Writes the whole list. False (and an error in the log) on failure.
    bool save();
    const std::string& getPlaylistsFilePath() const { return path_; }
    // Writes an empty list when no file exists; an existing file is untouched.
    void createIfNotExists();

    // Why the last read refused the path (it is left as it is), if it did.
    std::optional<platform::Error> refusal() const;
    // Why the last change or save could not write the file (its lock, as in
    // a folder others may change, or the write itself), if it could not.
    std::optional<platform::Error> lastWriteFailure() const;
    // Where the last read moved a damaged store, or "" when it moved none.
    std::string setAsidePath() const;
    // A record the last read gave a new id, since an earlier one held its id.
    struct NewId {
        std::string repeatedId;
        std::string newId;
        std::string name;
    };
    std::vector<NewId> newIds() const;

    // "$XDG_DATA_HOME/KorvexRudozed/playlists.db".
    static std::string defaultPlaylistsFilePath();

private:
    using Stored = Music::PlaylistStoreFile::StoredPlaylist;
    bool removeWithoutSaving(const std::string& uniqueIdentifier);
    // Re-reads the file under its lock, applies EDIT, and saves when EDIT
    // answers true. False when the lock or the save failed, or nothing changed.
    bool change(const std::function<bool()>& edit);
    // Reads the file; a damaged one is set aside (taking the lock unless HAVELOCK).
    void read(bool haveLock);
    void refuse(const std::string& why);
    // What a read can do for a damaged store or repeated ids when the lock
    // is not to be had: the ids are given in memory, damage is refused.
    void mendWithoutLock(platform::Expected<std::vector<Stored>> parsed, const std::string& why);
    // Gives each record that repeats an earlier record's id a new one (see above).
    void giveRepeatedIdsNewOnes();
    void setAside(const std::string& why, std::vector<Stored> whole);
    bool saveLocked();

    const std::string path_;
    const Owner owner_;
    mutable std::recursive_mutex mutex_;
    std::vector<Stored> items_;
    std::optional<platform::Error> refusal_;
    std::optional<platform::Error> writeFailure_;
    std::string setAsidePath_;
    std::vector<NewId> newIds_;
};
