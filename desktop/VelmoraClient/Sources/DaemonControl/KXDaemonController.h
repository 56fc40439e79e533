#pragma once
// Service control for the client programs.
//
// KXDaemonController tells whether the sync service `velmorad` runs and what
// its process id is, opens socket connections to it, and asks the privileged
// tool VelmoraDaemonHelper to launch, halt, relaunch or signal it.
//
// Guarantees:
// - All methods are synchronous. A service command blocks its caller while
//   polkit asks the user (when it must) and until the tool has exited.
// - A command answers true only when the user holds the right
//   "com.korvex.velmorad.RecoveryRight" and the tool exited normally with
//   status 0. A tool that could not be started, could not be waited for or
//   was killed by a signal counts as failure, never as success.
// - The tool is run from the folder of the running program, never found on
//   a search path, with an empty environment and no descriptor of this
//   program but its standard input (the authorisation), output and error.
//
// Authorisation (see KXHelperAuthorization.h for the byte form): before every
// command the controller asks polkit, with user interaction allowed, whether
// this process holds the right; the policy keeps a granted answer for this
// process (or its login session) for a few minutes. The 32 bytes handed to the tool only name the
// process the answer was given for; they grant nothing by themselves. The
// tool checks that they name its real parent and asks polkit itself whether
// that process holds the right.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/VelmoraClient/Sources/DaemonControl/KXHelperAuthorization.h"
#include "platform/dbus/PolkitAuthority.h"

class KXMessenger;

// A tool run that has not been started yet: its standard input already holds
// the external authorisation form, and its writing end is closed.
struct KXHelperTask {
    std::string launchPath;
    std::vector<std::string> arguments;
    int standardInput = -1;  // owned; closed by the destructor

    KXHelperTask() = default;
    KXHelperTask(const KXHelperTask&) = delete;
    KXHelperTask& operator=(const KXHelperTask&) = delete;
    ~KXHelperTask();
};

class KXDaemonController {
public:
    // Where the tool is and who answers authorisation questions. The default
    // is the tool named "VelmoraDaemonHelper" next to the running program and
    // polkit on the system bus.
    struct Options {
        std::string helperPath;
        std::shared_ptr<platform::PolkitAuthority> authority;
    };

    KXDaemonController();
    explicit KXDaemonController(Options options);
    ~KXDaemonController();
    KXDaemonController(const KXDaemonController&) = delete;
    KXDaemonController& operator=(const KXDaemonController&) = delete;

    // Whether the service runs: a process accepts connections on the service
    // socket (platform::Paths::serviceSocketPath()) and its peer credentials
    // show root or the owner of the socket's folder. A process's name counts
    // for nothing. Costs one connection, closed at once.
    static bool isDaemonRunning();
    // That process's id, from the same credentials; -1 when it does not run.
    static int daemonPID();
    // The same answer as daemonPID() in the older calling form: true and the
    // id in *pid when found, else false and 0.
    static bool getDaemonPIDViaPs(int* pid);

    // A messenger on a connection to the service socket, without delegate;
    // nullptr (and a system-log line) when the connection fails.
    static std::shared_ptr<KXMessenger> messenger();
    // A messenger on "~/com.korvex.velmorad.socket"; nullptr when the
    // connection fails (a messenger is never made on the handle -1).
    static std::shared_ptr<KXMessenger> debugMessenger();
    // A Unix stream socket connected to PATH, or -1. A path that does not fit
    // a socket address whole (empty, too long or holding a NUL) is refused:
    // it is never cut short to reach some other socket.
    static int connectedSocketWithPath(const std::string& path);

    bool startDaemon();    // "--launch"
    bool stopDaemon();     // "--halt"
    bool restartDaemon();  // "--relaunch"
    bool resetDaemon();    // "--signal"

    // Pre-authorise, run the tool with ARGUMENT, true on exit status 0. A
    // non-zero status is logged as "Helper task exited with status %ld.".
    bool kx_makeDaemonPerform(const std::string& argument);
    // Asks polkit for this process, user interaction allowed.
    bool kx_preauthorizeRights();
    // The tool run, with the authorisation form on its standard input, or
    // nullptr when there is no authorisation to put in external form.
    std::unique_ptr<KXHelperTask> kx_helperTaskWithArguments(const std::vector<std::string>& arguments);
    // Starts that run and waits for it: the tool's exit status, or a
    // non-zero value when it could not be made, started or waited for, or
    // ended by a signal (128 + the signal number).
    int kx_runHelperTaskWithArguments(const std::vector<std::string>& arguments);

    const std::vector<std::string>& rightNames() const { return rightNames_; }

    // The folder of the running program plus NAME.
    static std::string auxiliaryExecutablePath(const std::string& name);

private:
    std::vector<std::string> rightNames_;
    std::optional<KXHelperAuthorizationForm> auth_;
    Options options_;
};
