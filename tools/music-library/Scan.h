#pragma once
// The "scan" command of music-library: every playlist the client would offer
// from the given music folders, library XML and store file, found and loaded
// by the client's own playlists manager (its searches and deep load, so each
// track shows what the music window shows), printed with each track's load
// error in time linear in each playlist's length, in the music window's
// order (user-made playlists first, newest first, then by name as a person
// reads it). The store is only read.

#include <string>
#include <vector>

class KXInternalPlaylistStore;

namespace musiclibrary {

struct ScanSources {
    std::vector<std::string> folders;
    std::string libraryXml;  // "" for none
    std::string store;       // "" for none
    bool rescan = false;     // scan a second time, as the client's next scan does
};

// Prints the playlists to standard output and what was passed over to
// standard error; answers the exit status (1 when a given source could not
// be read at all).
int scan(const ScanSources& sources);

// Says on standard error each playlist of the store at PATH that its last
// read gave a new id, since an earlier playlist held the same one.
void sayNewIds(const KXInternalPlaylistStore& store, const std::string& path);

}  // namespace musiclibrary
