#pragma once
// Signalling another program's process without ever hitting the wrong one.
//
// kill(2) with a process id looked up earlier is unsafe: -1 and 0 address
// whole groups of processes, and an id can be reused by an unrelated process
// once the one looked up has ended. signalProcessIf() signals only when,
// checked just before sending:
// - PID is positive and not this process's own id;
// - the process is alive (not a zombie) and its real user is this process's
//   real user;
// - BELONGS(pid) answers true (the caller's own identity test, e.g. its
//   command name or executable).
// The process is pinned with a pidfd before the checks and signalled through
// it, so an id reused during the checks is never signalled. Never a shell.

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>

#include "platform/base/Expected.h"
#include "platform/launch/LaunchError.h"

namespace platform {

bool signalProcessIf(pid_t pid, int signal, const std::function<bool(pid_t)>& belongs);

// The file name (no folder) of PID's executable, without a " (deleted)"
// mark; an error (kLaunchProcUnreadable) when it cannot be read (another
// user's process, gone).
Expected<std::string> executableName(pid_t pid);

// At most LIMIT bytes of /proc/PID/NAME (e.g. "status"); an error
// (kLaunchProcUnreadable, naming the file and why) when it cannot be opened.
Expected<std::string> readProcFile(pid_t pid, const char* name, std::size_t limit);

}  // namespace platform
