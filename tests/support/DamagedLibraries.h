#pragma once
// A small library XML, one record on each line, and a table of ways one of
// its records comes damaged from another program (a Track ID beyond 64 bits,
// negative, no number or missing, in a track or a playlist item; nested
// garbage; a playlist item naming no track; two tracks with one Track ID; a
// location written on Windows, with and without "localhost"). Each
// case holds the damaged file and the file a reader must read it as: the
// undamaged library without what the damage costs (the record, the item or
// the value), so a test compares what two reads give, and the lines of the
// damaged file that a note on the damage must name.
//
// The tracks' files are made in the case's folder (holding AUDIO), so each
// location names a file.

#include <string>
#include <vector>

namespace testsupport {

struct DamagedLibrary {
    std::string name;         // what is damaged: for messages
    std::string damaged;      // the library's bytes with the damage
    std::string expected;     // the undamaged library's bytes without what the damage costs
    std::vector<long> lines;  // lines of DAMAGED that the notes name; none when nothing is left out
};

// The undamaged library, its tracks' files in FOLDER.
std::string undamagedLibrary(const std::string& folder);

// Every case, the tracks' files made in FOLDER (holding AUDIO).
std::vector<DamagedLibrary> damagedLibraries(const std::string& folder, const std::string& audio);

// Whether one of NOTES names LINE ("line 12" as a word of its own).
bool namesLine(const std::vector<std::string>& notes, long line);

}  // namespace testsupport
