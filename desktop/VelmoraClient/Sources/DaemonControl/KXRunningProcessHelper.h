#pragma once
// Process lookup by name, read from /proc.
//
// A process is named by the desktop-file id it was launched from (the
// "running application" view: GIO_LAUNCHED_DESKTOP_FILE in its environment,
// readable only for processes of the same user, and counted only when
// GIO_LAUNCHED_DESKTOP_FILE_PID there is the process's own id, not that of
// an application it descends from) and otherwise by its kernel command name
// (/proc/PID/comm, at most 15 characters). Every call scans the
// process table afresh; nothing is cached. A table that cannot be read
// answers "no process", never an error.

#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

class KXRunningProcessHelper {
public:
    // One record per process: "pid" and "uid" (effective user id) as decimal
    // text, and "pname" (desktop-file id, else command name).
    using ProcessRecord = std::map<std::string, std::string>;

    static std::vector<ProcessRecord> getBSDProcessList();
    // The desktop-file id PID was launched from, under the key
    // "CFBundleIdentifier", or nothing.
    static std::optional<std::map<std::string, std::string>> infoForPID(pid_t pid);
    static bool isProcessRunning(const std::string& name);
    // First a process launched from the desktop-file id NAME (also matched
    // with ".desktop" appended), else the first process whose command name is
    // NAME; -1 when none.
    static int pidForProcess(const std::string& name);

    // Helpers shared with the privileged tool's checks.
    // The kernel command name of PID, or nothing when it has gone.
    static std::optional<std::string> commandName(pid_t pid);
    // The start time of PID in clock ticks after boot (field 22 of
    // /proc/PID/stat), or nothing.
    static std::optional<unsigned long long> startTime(pid_t pid);
    // The real and effective user ids of PID, from /proc/PID/status.
    static std::optional<std::pair<uid_t, uid_t>> userIDs(pid_t pid);
};
