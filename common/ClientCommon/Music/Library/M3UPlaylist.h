#pragma once
// Extended M3U playlists ("*.m3u", "*.m3u8") written by any player, as the
// records of the playlists found on this computer.
//
// A file is a playlist when its text, trimmed, begins with "#EXTM3U". Lines
// end at "\r\n", "\n" or "\r" alone (classic Mac OS). "#EXTINF:" lines
// give the next entry's duration and "Artist - Title"; an empty line drops
// them, other "#" lines are comments. An entry is a path relative to the
// playlist's folder (".." and "." resolved in the text, not on disk), an
// absolute path, or a file URL (KX::FileURL::toLocalPath: the file the
// whole text names is taken before any cut at a "#" or "?" that another
// program left unescaped, a "%" that is part of a name is kept when only
// the name as written names a file, and a URL written on Windows,
// "file:///C:/Music/x.mp3", is tried without its drive). Text before a colon is a URL scheme only
// when it is one the reader knows (KX::FileURL::isKnownScheme): "Re:Zero.mp3"
// and "Symphony No. 5: I. Allegro.mp3" are paths. An entry of a known scheme
// that names no file (a stream, "http: live.mp3", a file URL of a file that
// is not there) is tried as a path too; when that names no file either, it
// keeps its own text, which names no file, so the track later counts as
// missing. An entry written on Windows ("..\Music\Été.mp3",
// "C:\Music\x.mp3") that names no file as written is tried with "\" as the
// separator and its drive letter dropped (KX::FileURL::withoutDriveLetter). An entry that names no file as
// written is also tried in the other Unicode form of its name (composed,
// NFC, or decomposed, NFD, as names copied from a Mac are). A path entry
// that still names no file keeps its text as written and, when more than
// one path was tried, is named in Result::notes with the paths tried.
//
// Guarantees:
// - Nothing throws but std::bad_alloc; any bytes answer a record or an error.
// - Bounded, never in silence: at most Limits::maxFileBytes of a file are
//   read (the lines that end within them), and the tracks kept take at most
//   Limits::maxTrackBytes of memory (their records and texts); entries
//   beyond either, entries on lines longer than Limits::maxLineBytes and
//   entries holding a NUL byte are left out, and Result::notes then says
//   how many were left out, and why. The rest of a file beyond
//   maxFileBytes is only counted, in constant memory. The limits hold
//   200,000 entries of 500-byte paths, each with its "#EXTINF:" line,
//   whole. Linear time.
// - Durations: "#EXTINF:-1" (length unknown), any negative or unparsable
//   duration, and one beyond 32 bits read as 0, so no sum made of them
//   overflows.
// - Text is decoded by KX::PlaylistText (byte-order mark, or UTF-16 told by
//   its NUL bytes without one; UTF-8 line by line;
//   the other lines in Windows-1251, Latin-1, Windows-1252 or the Windows
//   code page of the user's locale): the files decide first, taking the
//   encoding in which the most entries name files that exist, then the
//   user's locale, then the order. An entry that names no file in that
//   encoding but does in its own bytes (a file name in Latin-1 on disk)
//   keeps its bytes as its path. Titles and artists are valid UTF-8. Only
//   entries that may name a file in more than one way (not UTF-8, not
//   ASCII, a backslash, a known scheme) are looked up on disk, one access()
//   per path tried (and for a file URL the stat() of each of its readings,
//   a bounded few), and the other Unicode form only when the entry is not
//   found as written.
// - Notes: at most Limits::maxNotes entries are named, then how many more;
//   the count of entries left out is always said.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "common/ClientCommon/Music/Engine/Track.h"
#include "platform/base/Expected.h"

namespace Music::M3UPlaylist {

inline constexpr const char* kErrorDomain = "Music.M3UPlaylist";
enum Code {
    kNoHeader = 1,    // the text does not begin with "#EXTM3U"
    kUnreadable = 2,  // cannot be read, not a regular file, or too large
    kNotText = 3,     // marked (or told by its NUL bytes) as UTF-16 or UTF-32 but not such text
    kBadPath = 4,     // the playlist's own path is not absolute
    kChanged = 5,     // "changed while it was read": still being written (Music::readWhole)
};

struct Limits {
    std::size_t maxFileBytes = 128u << 20;  // read into memory
    std::size_t maxLineBytes = 64u << 10;
    std::size_t maxTrackBytes = 256u << 20;  // the kept tracks' records and texts
    std::size_t maxNotes = 20;
};

// The record, and the entries that name no file although more than one path
// was tried, each named with the list's path, its line and the paths; and,
// last, how many entries were left out, and why.
struct Result : LocalPlaylistInfo {
    std::vector<std::string> notes;
};

// The record of the playlist file at PLAYLISTPATH (absolute) holding BYTES:
// identity {MACHINEID, "", PLAYLISTPATH}, name = file name without its
// extension, FILE_SOURCE, creation time -1.
platform::Expected<Result> parse(std::string_view bytes, const std::string& playlistPath, const std::string& machineId,
                                 const Limits& limits = {});
// The same for the file at PATH: its lines within Limits::maxFileBytes, the
// entries of the rest counted. The file is read whole, as one version of it
// (Music::readWhole): a file that another program keeps changing while it
// is read is no list but the error kChanged, never a cut or mixed copy.
platform::Expected<Result> load(const std::string& path, const std::string& machineId, const Limits& limits = {});

// Whether NAME ends in ".m3u" or ".m3u8" (in any case).
bool hasPlaylistExtension(std::string_view name);

}  // namespace Music::M3UPlaylist
