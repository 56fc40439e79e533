#pragma once
// Programs started when the user logs in, as XDG autostart entries: desktop
// files in $XDG_CONFIG_HOME/autostart (~/.config/autostart by default).
//
// An entry "resolves" when it is an application entry that is neither hidden
// nor switched off (X-GNOME-Autostart-enabled=false) and whose command's program is an existing file (an absolute path, or a name
// found on PATH); entries that do not resolve are left alone by every
// operation here. Entries are listed in file-name order.

#include <optional>
#include <string>
#include <vector>

#include "platform/base/Expected.h"

namespace platform::Autostart {

// The errors platform/session makes itself (its bus errors are "platform.DBus").
inline constexpr const char* kErrorDomain = "platform.Session";
enum ErrorCode {
    kNotAbsolute = 1,  // the program is not an absolute path
    kNoFolder = 2,     // the autostart folder cannot be made
    kNoFreeName = 3,   // every file name made from the name is taken
    kWriteFailed = 4,  // the entry could not be written (or removed)
};

struct Entry {
    std::string file;     // the desktop file's path
    std::string program;  // the resolved program, a canonical absolute path
};

std::string autostartDir();

std::vector<Entry> resolvedEntries();

// Writes a new entry starting PROGRAM (absolute) under a file name made from
// NAME that no existing file uses; written whole and atomically, mode 0644.
// Answers the new file, or why not.
Expected<std::string> addEntry(const std::string& program, const std::string& name);

// Removes FILE; an error (kWriteFailed) when it is not there or stays.
Expected<void> removeEntry(const std::string& file);

// The program of a desktop entry's Exec value (its first argument, with the
// string and quoting escapes undone); nothing when the value is malformed.
std::optional<std::string> execProgram(const std::string& execValue);

}  // namespace platform::Autostart
