#pragma once
// Starts VelmoraRelaunchHelper so that it relaunches applications after this
// process has ended.
//
// The helper is run from a private copy: a new file, made exclusively in the
// user's runtime folder (which must be a real folder owned by the user with
// mode 0700), written whole and synced before it is started, and unlinked
// once started (or once its start failed). When any step of the copy fails,
// nothing is started. A caller may make the copy first and start it later
// (makePrivateCopy(), then startCopy()), to learn before it commits to a
// relaunch whether the relaunch can go ahead. The
// helper gets this process's environment, less the desktop-file marks that
// name this application, and none of its descriptors beyond standard
// input, output and error.

#include <sys/types.h>

#include <string>
#include <vector>

class KXRelaunchHelperLauncher {
public:
    // Copies HELPER_PATH and starts the copy with this process's id and
    // DESKTOP_IDS; true when it was started (its id in *HELPER_PID when
    // asked; it is a child of this process).
    static bool launch(const std::string& helperPath, const std::vector<std::string>& desktopIds,
                       pid_t* helperPid = nullptr);
    // The private copy's path, or "" when it could not be made whole.
    static std::string makePrivateCopy(const std::string& helperPath);
    // Starts COPY (made by makePrivateCopy()) as launch() does; its name is
    // removed whether or not it started.
    static bool startCopy(const std::string& copy, const std::vector<std::string>& desktopIds,
                          pid_t* helperPid = nullptr);
};
