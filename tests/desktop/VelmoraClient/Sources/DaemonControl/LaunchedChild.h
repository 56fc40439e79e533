#pragma once
// A child process running PROGRAM 600 (a copy of sleep under the name the test
// needs), as GIO would have launched it from a desktop file or not; killed and
// reaped when the object goes.

#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/process/Process.h"
#include "tests/support/ForkedChild.h"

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
        auto started = desktopFile.empty() || launchedPid != kOwnPid ? start(program, desktopFile, launchedPid)
                                                                     : startWithOwnPid(program, desktopFile);
        if (!started) return;
        process.emplace(std::move(*started));
        pid = process->pid();
    }

private:
    static platform::Expected<platform::Process> start(const std::string& program, const std::string& desktopFile,
                                                       const std::string& launchedPid) {
        platform::LaunchOptions options;
        options.arguments = {program, "600"};
        if (!desktopFile.empty()) {
            options.environmentChanges["GIO_LAUNCHED_DESKTOP_FILE"] = desktopFile;
            if (!launchedPid.empty()) options.environmentChanges["GIO_LAUNCHED_DESKTOP_FILE_PID"] = launchedPid;
        }
        return platform::Process::start(options);
    }
    // The child's own id is known only inside it, before its exec.
    static platform::Expected<platform::Process> startWithOwnPid(const std::string& program,
                                                                 const std::string& desktopFile) {
        return forkChild([&] {
            ::setenv("GIO_LAUNCHED_DESKTOP_FILE", desktopFile.c_str(), 1);
            ::setenv("GIO_LAUNCHED_DESKTOP_FILE_PID", std::to_string(::getpid()).c_str(), 1);
            ::execl(program.c_str(), program.c_str(), "600", nullptr);
            return 127;
        });
    }

    std::optional<platform::Process> process;  // killed and reaped with the object
};

}  // namespace testsupport
