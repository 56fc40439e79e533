#pragma once
// The playlist searches of the local playlists manager (KXSearchOperation's
// guarantees apply): M3U files in music folders, and the playlists of the
// music library's XML. Each reported record has a usable identity (a source
// device, and a source id or location); the ids of all of them stay readable
// after the run, also after a cancel.

#include <set>
#include <string>
#include <vector>

#include "common/ClientCommon/Music/Engine/Track.h"
#include "common/ClientCommon/Music/FileStamp.h"
#include "common/ClientCommon/Music/Library/LibraryXmlPlaylists.h"
#include "common/ClientCommon/Music/Library/M3UPlaylist.h"
#include "platform/base/Expected.h"
#include "desktop/Music/Sources/Library/KXSearchOperation.h"

class KXSearchLocalPlaylistsOperation : public KXSearchOperation<Music::LocalPlaylistInfo> {
public:
    // A source device, and a source id or location: what every record must have.
    static bool isUsable(const Music::PlaylistIdentity& identity) {
        return !identity.sourceDevice_.empty() && !(identity.sourceId_.empty() && identity.sourceLocation_.empty());
    }
    std::set<std::string> foundPlaylistIds() const;
    // Whether a playlist of IDENTITY that was not found may still be there:
    // the search could not look where it lives. Meaningful after the run.
    virtual bool mayStillHold(const Music::PlaylistIdentity&) const { return false; }

    // What the run passed over, for people (each also in the log), and
    // whether a folder or playlist file it was given could not be read, or
    // no library of those it was given (a file that is not a playlist is
    // passed over, not unread).
    struct PassedOver {
        std::vector<std::string> notes;
        bool unread = false;
    };
    PassedOver passedOver() const;

protected:
    mutable std::mutex idsMutex_;
    // Reports RECORD unless its identity is unusable or the search is cancelled.
    void onFound(const Music::LocalPlaylistInfo& record);
    // Keeps TEXT among what was passed over, and logs it; UNREAD as above.
    void passOver(const std::string& text, bool unread);

private:
    std::set<std::string> foundIds_;
    PassedOver passedOver_;  // guarded by idsMutex_
};

// M3U files ("*.m3u", "*.m3u8") at any depth below the folders. With a
// cache, a playlist file whose stamp is unchanged since an earlier search is
// not read again. A playlist file that another program kept changing while
// it was read is said ("changed while it was read") and may still hold its
// playlist as last read whole.
class KXSearchPlaylistsInFoldersOperation : public KXSearchLocalPlaylistsOperation {
public:
    using Cache = Music::StampedFileCache<platform::Expected<Music::M3UPlaylist::Result>>;
    explicit KXSearchPlaylistsInFoldersOperation(std::vector<std::string> musicFolders,
                                                 std::shared_ptr<Cache> cache = nullptr)
        : musicFolders_(std::move(musicFolders)), cache_(std::move(cache)) {}

    // The music folders and folders below them that could not be read (a
    // disk gone, a folder removed during the walk): the playlists there are
    // unknown, not gone. Readable after the run.
    std::vector<std::string> unreadableFolders() const;
    // Whether PATH lies in one of the unreadable folders.
    bool isInUnreadableFolder(const std::string& path) const;
    bool mayStillHold(const Music::PlaylistIdentity& identity) const override;

protected:
    void search() override;

private:
    const std::vector<std::string> musicFolders_;
    const std::shared_ptr<Cache> cache_;
    std::vector<std::string> unreadable_;  // guarded by idsMutex_
    std::set<std::string> changing_;       // playlist files changed while read; guarded by idsMutex_
};

// The first library XML of the candidates that reads as a library. When
// some candidate exists but none reads (changed while it was read,
// truncated, no permission), the library is unknown: every library playlist
// may still be there, as last read whole. With a cache, an unchanged library file is not read again.
class KXSearchITunesPlaylistsOperation : public KXSearchLocalPlaylistsOperation {
public:
    using Cache = Music::StampedFileCache<platform::Expected<Music::LibraryXmlPlaylists::Result>>;
    // "iTunes/iTunes Music Library.xml", then "iTunes/iTunes Library.xml", in the music folder.
    static std::vector<std::string> defaultLibraryPaths();
    explicit KXSearchITunesPlaylistsOperation(std::vector<std::string> libraryPaths = defaultLibraryPaths(),
                                              std::shared_ptr<Cache> cache = nullptr)
        : libraryPaths_(std::move(libraryPaths)), cache_(std::move(cache)) {}

    bool mayStillHold(const Music::PlaylistIdentity&) const override { return libraryUnknown_; }

protected:
    void search() override;

private:
    const std::vector<std::string> libraryPaths_;
    const std::shared_ptr<Cache> cache_;
    std::atomic<bool> libraryUnknown_{false};
};
