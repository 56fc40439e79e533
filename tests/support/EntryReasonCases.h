#pragma once
// Playlist entries that name no file that can be sent, each said as what it
// is, and the lists that name them: one M3U list per case in a music folder,
// for the roads that show an entry's status (music-library scan and the
// music window's tracks table) to run one table.

#include <optional>
#include <string>
#include <vector>

namespace testsupport {

struct EntryReasonCase {
    std::string list;      // the list's name (its file is LIST ".m3u"), one entry in it
    std::string toolText;  // music-library scan's text after "error: " for the entry
    // The status text of the entry's row in the tracks table; none for a file that can be sent.
    std::optional<std::string> windowText;
};

// The name of the decodable audio file the regular-file cases name; the
// caller makes it in FOLDER before the lists are read.
inline constexpr const char* kEntryReasonAudio = "Good Song.mp3";

// Makes in FOLDER (absolute, existing) the lists and what their entries
// name: a regular file, a folder, a FIFO, /dev/null, a loop of symbolic
// links, a link to nothing, a path of 5,252 bytes, a name differing only in
// case from a file there, a percent-encoded name of a file there, a file
// missing, and lists in UTF-16 (both byte orders) without a byte-order mark.
std::vector<EntryReasonCase> makeEntryReasonCases(const std::string& folder);

}  // namespace testsupport
