#pragma once
// Files whose names hold what other programs leave unescaped when they write
// a playlist entry or a library's location ("#", "?", "%", "&", ";", ":" and
// spaces), each with a decoy beside it for every prefix of its name that
// ends before one of those characters, and the entry of each in every form
// the playlist readers accept. A reader that cuts a name short at any of
// them (a query, a fragment) finds a decoy, never nothing.

#include <string>
#include <vector>

namespace testsupport {

// What a decoy file holds.
inline constexpr const char* kDecoyContent = "decoy";

// One way of writing a file's entry.
struct PlaylistEntry {
    std::string form;  // "relative", "file:/// as written", ...: for messages
    std::string text;  // the entry as the list or library holds it
    bool url = false;  // a file URL (a library's "Location" may hold it)
};

// A file and every entry that names it.
struct NamedFile {
    std::string name;    // its path relative to FOLDER
    std::string folder;  // absolute: the file, its decoys and nothing else
    std::string path;    // FOLDER "/" NAME
    std::vector<PlaylistEntry> entries;
};

// Makes under ROOT a folder per name ("n0", "n1", ...) holding the file of
// that name, which holds CONTENT, and its decoys: a folder for a prefix that
// ends inside one of the name's folders ("Album " for "Album #1/song.mp3"),
// else a file holding kDecoyContent ("track" for "track#2.mp3"). Answers
// each file with its entries: absolute and relative paths, file URLs
// ("file:///", "file://localhost/", "file:/") escaped and as written, file
// URLs written on Windows ("file://localhost/C:/...", "file:///c:/..."), and
// Windows paths ("C:\...", "..\...").
std::vector<NamedFile> makeNamedFiles(const std::string& root, const std::string& content);

// TEXT with "&", "<" and ">" written as XML entities.
std::string xmlEscaped(const std::string& text);

}  // namespace testsupport
