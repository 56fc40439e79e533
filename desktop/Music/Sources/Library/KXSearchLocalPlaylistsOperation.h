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
#include "desktop/Music/Sources/Library/KXSearchOperation.h"

class KXSearchLocalPlaylistsOperation : public KXSearchOperation<Music::LocalPlaylistInfo> {
public:
    std::set<std::string> foundPlaylistIds() const;

protected:
    // Reports RECORD unless its identity is unusable or the search is cancelled.
    void onFound(const Music::LocalPlaylistInfo& record);

private:
    mutable std::mutex idsMutex_;
    std::set<std::string> foundIds_;
};

// M3U files ("*.m3u", "*.m3u8") at any depth below the folders.
class KXSearchPlaylistsInFoldersOperation : public KXSearchLocalPlaylistsOperation {
public:
    explicit KXSearchPlaylistsInFoldersOperation(std::vector<std::string> musicFolders)
        : musicFolders_(std::move(musicFolders)) {}

protected:
    void search() override;

private:
    const std::vector<std::string> musicFolders_;
};

// The first library XML of the candidates that reads as a library.
class KXSearchITunesPlaylistsOperation : public KXSearchLocalPlaylistsOperation {
public:
    // "iTunes/iTunes Music Library.xml", then "iTunes/iTunes Library.xml", in the music folder.
    static std::vector<std::string> defaultLibraryPaths();
    explicit KXSearchITunesPlaylistsOperation(std::vector<std::string> libraryPaths = defaultLibraryPaths())
        : libraryPaths_(std::move(libraryPaths)) {}

protected:
    void search() override;

private:
    const std::vector<std::string> libraryPaths_;
};
