#pragma once
// Starting an application by its desktop-file id, the way a desktop does:
// the file is found in the XDG application folders (XDG_DATA_HOME first,
// then XDG_DATA_DIRS), its Exec line is run without a shell, and the new
// process gets GIO_LAUNCHED_DESKTOP_FILE in its environment, by which the
// running-process lookup recognises it.
//
// The call returns once the process is started; it never waits for the
// application. The process is not a child of the caller (it needs no reaping).

#include <string>

#include "platform/base/Expected.h"
#include "platform/launch/LaunchError.h"

namespace platform {

// Launches the application of DESKTOP_ID (e.g. "com.example.App.desktop";
// ".desktop" is added when missing). An error (domain "platform.Launch")
// when no such desktop file is installed or the program could not be started.
Expected<void> launchDesktopApplication(const std::string& desktopId);

}  // namespace platform
