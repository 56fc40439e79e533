#pragma once
// The playlists of the music library's XML property list (the library's own
// export), as the records of the playlists found on this computer.
//
// Accepted: a top-level dictionary with "Library Persistent ID", its array
// "Playlists" and its dictionary "Tracks". A playlist needs a "Playlist
// Persistent ID" string and is skipped when it is the master list, invisible
// ("Visible" false; a missing key counts as visible), a folder, or of a
// "Distinguished Kind" other than 200-204 and 206. A playlist item names
// the track stored under its "Track ID" number's decimal text in "Tracks".
// A track needs a "Persistent ID", a "Location" that is a file URL on this host (its
// path read by KX::FileURL::toLocalPath: "#" and "?" left unescaped too, and
// a path written on Windows, "file://localhost/C:/Users/...", also without
// its drive), and "Track Type" "File"; videos ("Has Video" or "Movie" true)
// and locations in other accounts' home folders (OtherUsersFolders) are left
// out. A playlist left without tracks is skipped. Keys of the wrong type read
// as missing; a repeated key keeps its last value, except that of two tracks
// with one key in "Tracks" the first is kept.
//
// One record's fault costs that record alone: a value whose text does not
// parse (a Track ID beyond 64 bits, an integer that is no number) is left
// out where it is; a playlist item that names no track (no integer "Track
// ID", or one no track has) is left out; a second track under a key already
// read is left out. Each is
// said in Result::notes with its line in the file (a track's at its
// dictionary), as is a location written on Windows that names no file with
// or without its drive (the paths tried; the track keeps the path as
// written, which names no file, so it counts as missing). Notes on tracks
// no playlist names are not made, but for values left out and for repeated
// Track IDs.
//
// The file is read as a stream: memory follows what is kept (the accepted
// tracks' records and the playlists' items), never the file's size, and
// no size is refused. Per entry, only the keys above are kept; each text is
// bounded by the XML reader (10,000,000 bytes) and nesting by
// KX::PropertyList::Limits::maxDepth. A file whose XML is broken anywhere,
// or whose property list is (an unknown element, a key without a value, too
// deep), is an error, as a whole, whose message says what and where.
//
// Guarantees: nothing throws but std::bad_alloc; any bytes answer records or
// an error; every skip is named in Result::notes for the caller's log, at
// most kMaxNotes of them, then how many more (load() puts the file's path
// before each).

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "common/ClientCommon/Music/Engine/Track.h"
#include "common/ClientCommon/Music/Library/OtherUsersFolders.h"
#include "platform/base/Expected.h"

namespace Music::LibraryXmlPlaylists {

inline constexpr const char* kErrorDomain = "Music.LibraryXmlPlaylists";
enum Code {
    kNotLibrary = 1,  // a property list, but no dictionary with "Library Persistent ID"
    kUnreadable = 2,  // cannot be opened, not a property list, or too deep (the message says which)
    kChanged = 3,     // "changed while it was read": still being written (Music::readWhole)
};

inline constexpr std::size_t kMaxNotes = 100;

struct Result {
    std::vector<LocalPlaylistInfo> playlists;
    std::vector<std::string> notes;
};

// The records of the library in BYTES, each identified by {MACHINEID,
// "Playlist Persistent ID", ""}, ITUNES_SOURCE, creation time -1; tracks in
// OTHERS are left out.
platform::Expected<Result> parse(std::string_view bytes, const std::string& machineId,
                                 const OtherUsersFolders& others = {});
// The same for the library file at PATH, read whole as one version of it
// (Music::readWhole, the stream read again from its start while the file
// changes): a file that another program keeps changing while it is read is
// the error kChanged.
platform::Expected<Result> load(const std::string& path, const std::string& machineId,
                                const OtherUsersFolders& others = {});

}  // namespace Music::LibraryXmlPlaylists
