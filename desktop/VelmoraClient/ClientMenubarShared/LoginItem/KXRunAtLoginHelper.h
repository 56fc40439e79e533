#pragma once
// Whether a program starts when the user logs in, kept as the user's XDG
// autostart entries. A program is named by a file URL ("file:///…") or an
// absolute path; an entry matches when its command resolves to the same file.
// Entries that do not resolve (their program is gone) are never matched,
// changed or removed. Nothing is reported: a folder that cannot be read
// reads as "not at login". Main thread.

#include <string>

class KXRunAtLoginHelper {
public:
    static bool willStartAtLogin(const std::string& url);
    // Enabling adds one entry when none matches; disabling removes the
    // matching entry when there is one.
    static void setStartAtLogin(const std::string& url, bool enabled);
};
