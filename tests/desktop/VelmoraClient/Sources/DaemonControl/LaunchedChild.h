#pragma once
// A child process running PROGRAM 600 (a copy of sleep under the name the test
// needs), as GIO would have launched it from a desktop file or not; killed and
// reaped when the object goes.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace testsupport {

// GIO_LAUNCHED_DESKTOP_FILE_PID as the child gets it: its own id (GIO's
// launch sets it for the process it starts), none, or a given text (the id
// of the launched application it descends from).
inline const std::string kOwnPid = "own";

struct Child {
    pid_t pid = -1;
    // DESKTOP_FILE: the desktop file it was launched from, as GIO records it.
    explicit Child(const std::string& program, const std::string& desktopFile = {},
                   const std::string& launchedPid = kOwnPid) {
        pid = ::fork();
        if (pid == 0) {
            if (!desktopFile.empty()) {
                ::setenv("GIO_LAUNCHED_DESKTOP_FILE", desktopFile.c_str(), 1);
                std::string value = launchedPid == kOwnPid ? std::to_string(::getpid()) : launchedPid;
                if (!value.empty()) ::setenv("GIO_LAUNCHED_DESKTOP_FILE_PID", value.c_str(), 1);
            }
            ::execl(program.c_str(), program.c_str(), "600", nullptr);
            ::_exit(127);
        }
    }
    ~Child() {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
};

}  // namespace testsupport
