#pragma once
// The playlists of the music library's XML property list (the library's own
// export), as the records of the playlists found on this computer.
//
// Accepted: a top-level dictionary with "Library Persistent ID", its array
// "Playlists" and its dictionary "Tracks". A playlist needs a "Playlist
// Persistent ID" string and is skipped when it is the master list, invisible
// ("Visible" false; a missing key counts as visible), a folder, or of a
// "Distinguished Kind" other than 200-204 and 206. A track needs a
// "Persistent ID", a "Location" that is a file URL on this host, and "Track
// Type" "File"; videos ("Has Video" or "Movie" true) and locations in other
// accounts' home folders (OtherUsersFolders) are left out. A playlist
// left without tracks is skipped. Keys of the wrong type read as missing.
//
// Guarantees: nothing throws but std::bad_alloc; any bytes answer records or
// an error; the file is bounded by kMaxBytes and its nesting by the property
// list reader. Every skip is named in Result::notes for the caller's log.

#include <string>
#include <vector>

#include "common/ClientCommon/Formats/PropertyList.h"
#include "common/ClientCommon/Music/Engine/Track.h"
#include "common/ClientCommon/Music/Library/OtherUsersFolders.h"
#include "platform/base/Expected.h"

namespace Music::LibraryXmlPlaylists {

inline constexpr const char* kErrorDomain = "Music.LibraryXmlPlaylists";
enum Code {
    kNotLibrary = 1,  // a property list, but no dictionary with "Library Persistent ID"
    kUnreadable = 2,  // not a property list, too large or too deep (the message says which)
};
// About 250,000 tracks; parsing takes some ten times the size in memory.
inline constexpr std::size_t kMaxBytes = 100u << 20;

struct Result {
    std::vector<LocalPlaylistInfo> playlists;
    std::vector<std::string> notes;
};

// The records of the library LIBRARY, each identified by {MACHINEID,
// "Playlist Persistent ID", ""}, ITUNES_SOURCE, creation time -1; tracks in
// OTHERS are left out.
platform::Expected<Result> fromPropertyList(const KX::PropertyList::Value& library, const std::string& machineId,
                                            const OtherUsersFolders& others = {});
// The same for the library file at PATH.
platform::Expected<Result> load(const std::string& path, const std::string& machineId, std::size_t maxBytes = kMaxBytes,
                                const OtherUsersFolders& others = {});

}  // namespace Music::LibraryXmlPlaylists
