// VelmoraDaemonHelper: launches, halts, relaunches or signals the sync
// service with root rights, for a caller that holds the right
// "com.korvex.velmorad.RecoveryRight".
//
// Runs set-user-id root. It trusts nothing of its caller but the real user id
// and the process that started it:
// - the environment is cleared at start; the service manager and polkit are
//   reached over the system bus at its fixed address, pkexec by absolute path;
// - the 32 bytes on standard input must name its real parent, and polkit must
//   say that this parent holds the right (see KXHelperAuthorization.h);
// - the service's process id comes from the service manager (the unit's main
//   process) and is checked to be a root-owned "velmorad" before SIGHUP is
//   sent through a pidfd, so a reused id is never hit;
// - "--repair" is honoured only with a real user id of 0 (pkexec), and
//   repairs only the running executable itself (through /proc/self/exe,
//   opened, never followed by name); a copy without root rights asks for the
//   repair only after polkit has said yes for its caller;
// - descriptors 0 to 2 are always open (a closed one is /dev/null), every
//   other inherited descriptor is closed, and no child gets one of ours;
// - a start or stop counts as done only when the service manager reports
//   its job "done", so a relaunch starts the service only once it stopped.
//
// Exit status: 0 done; 1 the service manager refused or could not be asked;
// 64 no behaviour on the command line; 68 signal: no service process; 70 the
// audit ran before the command line was parsed; 74 the repairing copy's
// status did not arrive whole; 255 signal: sending SIGHUP failed; 22 the
// authorisation form was short or malformed; 155 the right is not granted
// (or the form does not name the caller); other values: a system error
// number, or the repairing copy's status passed on.
//
// "--help" (or "-h") prints the usage on standard output and ends at once (status 0),
// before anything else is read or done. A command line without a behaviour
// is said on standard error at once; its status (64) comes after the audit,
// as every status does. Options it does not know are said by the parser and
// otherwise ignored.

#include <fcntl.h>
#include <getopt.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "desktop/VelmoraClient/Sources/DaemonControl/KXHelperAuthorization.h"
#include "desktop/VelmoraClient/Sources/DaemonControl/KXRunningProcessHelper.h"
#include "platform/base/Paths.h"
#include "platform/base/SystemLog.h"
#include "platform/dbus/PolkitAuthority.h"
#include "platform/dbus/SystemdUnit.h"

// The test build names a bus of its own (KX_HELPER_BUS_ADDRESS, with
// KX_HELPER_BUS_PEER_TO_PEER when it is a single server).
#ifndef KX_HELPER_BUS_PEER_TO_PEER
#define KX_HELPER_BUS_PEER_TO_PEER 0
#endif
#ifndef KX_HELPER_UNIT
#define KX_HELPER_UNIT "com.korvex.velmorad.service"
#endif
#ifndef KX_HELPER_PKEXEC
#define KX_HELPER_PKEXEC "/usr/bin/pkexec"
#endif
// The test build only: "--kx-test-audit-first" runs the audit before the
// command line is parsed (the programming error behind status 70).
#ifndef KX_HELPER_TEST_HOOKS
#define KX_HELPER_TEST_HOOKS 0
#endif

namespace {

using platform::SystemLogPriority;

enum Behavior { kNone = 0, kLaunch = 1, kSignal = 2, kRelaunch = 3, kHalt = 4 };
const char* const sBehaviorNames[] = {"NONE", "LAUNCH", "SIGNAL", "RELAUNCH", "HALT"};

constexpr int kStatusManagerFailed = 1;
constexpr int kStatusBadCommandLine = 64;
constexpr int kStatusNoServiceProcess = 68;
constexpr int kStatusNotParsed = 70;
constexpr int kStatusRepairStatusLost = 74;
constexpr int kStatusSignalFailed = 255;
constexpr int kStatusBadForm = EINVAL;
constexpr int kStatusNotAuthorized = 155;  // low byte of -60005, "right not granted"

constexpr const char* kUnitName = KX_HELPER_UNIT;
constexpr const char* kDaemonName = "velmorad";
constexpr int kReadFormSeconds = 5;
#ifndef KX_HELPER_REPAIR_STATUS_SECONDS
#define KX_HELPER_REPAIR_STATUS_SECONDS 30
#endif
constexpr int kRepairStatusSeconds = KX_HELPER_REPAIR_STATUS_SECONDS;

int gRepairPermissions = 0;
bool gArgsParsed = false;
bool gHelpAsked = false;

constexpr const char* kUsage =
    "usage: VelmoraDaemonHelper --launch | --signal | --relaunch | --halt\n"
    "  -l, --launch    start the sync service (and enable it)\n"
    "  -s, --signal    send the running service SIGHUP\n"
    "  -r, --relaunch  stop the service, then start it\n"
    "      --halt      stop the service (and disable it)\n"
    "The caller writes the 32-byte form of its authorisation on standard input;\n"
    "it must hold the right com.korvex.velmorad.RecoveryRight. The last behaviour\n"
    "given wins. Exit status: 0 done, 64 no behaviour given, other values as the\n"
    "README lists them.\n";

// The exit status for STATUS: only its low 8 bits reach the caller, and a
// failure must never read as 0.
int exitStatusOf(int status) { return (status & 0xff) != 0 ? (status & 0xff) : (status != 0 ? 1 : 0); }

void logf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void logf(const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    platform::systemLog(SystemLogPriority::Notice, line);
}

long long monotonicMillis() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Reads up to SIZE bytes from FD until it ends or DEADLINE (monotonic ms)
// passes; the number of bytes read, or -errno.
ssize_t readWithDeadline(int fd, uint8_t* buffer, size_t size, long long deadline) {
    size_t got = 0;
    while (got < size) {
        long long left = deadline - monotonicMillis();
        if (left <= 0) break;
        pollfd p{fd, POLLIN, 0};
        int ready = ::poll(&p, 1, left > INT_MAX ? INT_MAX : static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return -errno;
        if (ready == 0) break;
        ssize_t n = ::read(fd, buffer + got, size - got);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n < 0) return -errno;
        if (n == 0) break;  // end of input: nothing more will come
        got += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

// ---- command line ------------------------------------------------------

int KXParseBehavior(int argc, char** argv) {
    static const option longOptions[] = {{"launch", no_argument, nullptr, 'l'},
                                         {"signal", no_argument, nullptr, 's'},
                                         {"relaunch", no_argument, nullptr, 'r'},
                                         {"halt", no_argument, nullptr, 'T'},
                                         {"repair", no_argument, nullptr, 'R'},
                                         {"help", no_argument, nullptr, 'h'},
                                         {nullptr, 0, nullptr, 0}};
    int behavior = kNone;
    optind = 1;
    int c;
    while ((c = getopt_long(argc, argv, "lsrh", longOptions, nullptr)) != -1) {
        switch (c) {
            case 'l': behavior = kLaunch; break;
            case 's': behavior = kSignal; break;
            case 'r': behavior = kRelaunch; break;
            case 'T': behavior = kHalt; break;
            case 'R': gRepairPermissions = 1; break;
            case 'h': gHelpAsked = true; break;
            default: break;  // getopt has complained on standard error
        }
    }
    gArgsParsed = true;
    return behavior;
}

// ---- service manager ---------------------------------------------------

platform::BusAddress systemBus() {
#ifdef KX_HELPER_BUS_ADDRESS
    return {KX_HELPER_BUS_ADDRESS, KX_HELPER_BUS_PEER_TO_PEER != 0};
#else
    return platform::BusAddress::system();
#endif
}

// The service's unit on the system bus; null (logged) when the bus cannot be
// reached.
std::unique_ptr<platform::SystemdUnit> serviceUnit() {
    auto unit = platform::SystemdUnit::open(systemBus(), kUnitName);
    if (!unit) {
        logf("bus: unable to connect: %s", unit.error().message.c_str());
        return nullptr;
    }
    return std::move(*unit);
}

// Logs a failed step of WHAT and answers whether it succeeded.
bool logged(const platform::Expected<void>& step, const char* what) {
    if (!step) logf("%s: %s", what, step.error().message.c_str());
    return step.hasValue();
}

int KXLaunchDaemon() {
    auto unit = serviceUnit();
    bool ok =
        unit && logged(unit->enable(), "KXLaunchDaemon: enable") && logged(unit->start(), "KXLaunchDaemon: start");
    if (ok) logf("KXLaunchDaemon: service started");
    return ok ? 0 : kStatusManagerFailed;
}

int KXHaltDaemon() {
    auto unit = serviceUnit();
    bool ok = unit && logged(unit->stop(), "KXHaltDaemon: stop") && logged(unit->disable(), "KXHaltDaemon: disable");
    if (ok) logf("KXHaltDaemon: service stopped");
    return ok ? 0 : kStatusManagerFailed;
}

// The unit's main process as the service manager knows it; 0 when none.
pid_t KXGetDaemonPID() {
    auto unit = serviceUnit();
    if (!unit) return 0;
    auto pid = unit->mainPID();
    if (!pid) logf("signal: %s", pid.error().message.c_str());
    return pid && *pid > 0 && *pid <= INT_MAX ? static_cast<pid_t>(*pid) : 0;
}

int KXSignalDaemon() {
    pid_t pid = KXGetDaemonPID();
    if (pid <= 0) {
        logf("signal: no matching PID found");
        return kStatusNoServiceProcess;
    }
    // Hold the process first, then check it: while the pidfd is open and
    // the process lives, its id cannot name another process.
    int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0) {
        logf("signal: service process %ld has gone", static_cast<long>(pid));
        return kStatusNoServiceProcess;
    }
    auto name = KXRunningProcessHelper::commandName(pid);
    auto ids = KXRunningProcessHelper::userIDs(pid);
    if (!name || *name != kDaemonName || !ids || ids->first != 0 || ids->second != 0) {
        logf("signal: pid %ld is not the service process", static_cast<long>(pid));
        ::close(pidfd);
        return kStatusNoServiceProcess;
    }
    logf("signal: sending SIGHUP to pid %ld", static_cast<long>(pid));
    int rc = static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, SIGHUP, nullptr, 0));
    ::close(pidfd);
    return rc == 0 ? 0 : kStatusSignalFailed;
}

// ---- authorisation -----------------------------------------------------

int KXVerifyAuthorized(const KXHelperAuthorizationForm& form) {
    logf("verify: verifying authorization");
    const pid_t parent = ::getppid();
    const uid_t caller = ::getuid();
    auto start = KXRunningProcessHelper::startTime(parent);
    auto ids = KXRunningProcessHelper::userIDs(parent);
    if (form.pid != parent || !start || *start != form.startTime || !ids || ids->first != caller ||
        ids->second != caller) {
        logf("verify: the authorization does not belong to the calling process");
        return kStatusNotAuthorized;
    }
    auto authority = platform::makePolkitAuthority(systemBus());
    bool granted = authority->checkAuthorization({parent, *start, caller}, kKXRecoveryRightName, false);
    logf("verify: right authorized: %d", granted ? 1 : 0);
    return granted ? 0 : kStatusNotAuthorized;
}

int KXReadAuthorization(KXHelperAuthorizationForm* form) {
    uint8_t buffer[KXHelperAuthorizationForm::kSize];
    // Standard input is shared with the caller (it may be a terminal): it is
    // non-blocking only while we read.
    int flags = ::fcntl(STDIN_FILENO, F_GETFL);
    if (flags < 0 || ::fcntl(STDIN_FILENO, F_SETFL, flags | O_NONBLOCK) < 0) return errno ? errno : EBADF;
    ssize_t got = readWithDeadline(STDIN_FILENO, buffer, sizeof buffer, monotonicMillis() + kReadFormSeconds * 1000);
    ::fcntl(STDIN_FILENO, F_SETFL, flags);
    if (got < 0) return static_cast<int>(-got);
    auto parsed = KXHelperAuthorizationForm::fromExternalForm(buffer, static_cast<size_t>(got));
    logf("self-audit: authorization form: %zd bytes, %s", got, parsed ? "well formed" : "refused");
    if (!parsed) return kStatusBadForm;
    *form = *parsed;
    return 0;
}

// ---- repair ------------------------------------------------------------

// Makes the running executable root-owned and set-user-id. Works on the file
// the kernel is running (opened through /proc/self/exe), so neither argv[0]
// nor a symbolic link put in its place can redirect it.
int KXRepairPermissions() {
    int fd = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    struct stat st {};
    int rc = 0;
    logf("repair: setting owner to root:root.");
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::fchown(fd, 0, 0) != 0) {
        rc = errno ? errno : EINVAL;
    } else {
        logf("repair: setting setuid bit");
        // Only the permission bits are kept; write access for others never.
        mode_t mode = (st.st_mode & 0777 & ~static_cast<mode_t>(022)) | S_ISUID;
        if (::fchmod(fd, mode) != 0) rc = errno;
    }
    ::close(fd);
    return rc;
}

// Clears the set-user-id bit of the running executable when we own it.
int KXClearSetuidBit() {
    int fd = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    struct stat st {};
    int rc = 0;
    if (::fstat(fd, &st) != 0) {
        rc = errno;
    } else if (st.st_mode & S_ISUID) {
        if (::fchmod(fd, st.st_mode & 07777 & ~static_cast<mode_t>(S_ISUID)) != 0) rc = errno;
    }
    ::close(fd);
    return rc;
}

// Runs a copy of this tool through pkexec with "--repair" and our arguments;
// the copy's 4-byte status, or 74 when it did not arrive whole.
int KXRelaunchForRepair(int argc, char** argv) {
    logf("relaunch: relaunching for repair");
    char self[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return errno ? errno : ENOENT;
    self[n] = '\0';
    std::vector<std::string> args = {KX_HELPER_PKEXEC, self, "--repair"};
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    std::vector<char*> argvOut;
    for (auto& a : args) argvOut.push_back(a.data());
    argvOut.push_back(nullptr);
    char* envp[] = {nullptr};

    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return errno;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    logf("relaunch: calling pkexec");
    pid_t child = -1;
    int rc = ::posix_spawn(&child, KX_HELPER_PKEXEC, &actions, nullptr, argvOut.data(), envp);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) {
        ::close(out[0]);
        return rc;
    }
    int32_t status = 0;
    auto* bytes = reinterpret_cast<uint8_t*>(&status);
    ssize_t got = readWithDeadline(out[0], bytes, sizeof status, monotonicMillis() + kRepairStatusSeconds * 1000);
    // No status in time. While pkexec still asks for the administrator it
    // runs with our real user and is ours to end: then nothing runs. Once
    // it is root (the administrator said yes) the repairing copy runs, with
    // waits of its own that are bounded, and its status is the true answer:
    // never report a failure for work that is then done after all.
    if (got != static_cast<ssize_t>(sizeof status) && ::kill(child, SIGKILL) != 0 && errno == EPERM && got >= 0) {
        ssize_t more = readWithDeadline(out[0], bytes + got, sizeof status - static_cast<size_t>(got), LLONG_MAX);
        got = more < 0 ? more : got + more;
    }
    ::close(out[0]);
    int waitStatus = 0;
    while (::waitpid(child, &waitStatus, 0) < 0 && errno == EINTR) {
    }
    if (got != static_cast<ssize_t>(sizeof status)) {
        logf("relaunch: no status from the repairing copy");
        return kStatusRepairStatusLost;
    }
    logf("relaunch: status read: %ld", static_cast<long>(status));
    return status;
}

int KXSelfAudit(int argc, char** argv) {
    if (!gArgsParsed) {
        std::fputs("*** KXParseArgs must be called before KXSelfAudit.\n", stderr);
        return kStatusNotParsed;
    }
    if (gRepairPermissions) {
        // The repairing copy is authorised by being started as root (pkexec
        // asked for an administrator); any other caller is refused.
        if (::getuid() != 0 || ::geteuid() != 0) {
            logf("self-audit: --repair refused: not started by root");
            return EACCES;
        }
        int rc = KXRepairPermissions();
        logf("self-audit: repair permissions result: %ld", static_cast<long>(rc));
        return rc;
    }
    KXHelperAuthorizationForm form;
    int rc = KXReadAuthorization(&form);
    if (rc != 0) return rc;
    if (::geteuid() != 0) {
        logf("self-audit: not running as root.");
        // Nothing is changed and no administrator is asked for a caller
        // that does not hold the right.
        rc = KXVerifyAuthorized(form);
        logf("self-audit: verify right authorized result: %ld", static_cast<long>(rc));
        if (rc != 0) return rc;
        rc = KXClearSetuidBit();
        logf("self-audit: clear setuid bit result: %ld", static_cast<long>(rc));
        if (rc == 0) rc = KXRelaunchForRepair(argc, argv);
        std::exit(exitStatusOf(rc));
    }
    rc = KXVerifyAuthorized(form);
    logf("self-audit: verify right authorized result: %ld", static_cast<long>(rc));
    return rc;
}

void writeRepairStatus(int32_t status) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&status);
    size_t left = sizeof status;
    while (left > 0) {
        ssize_t n = ::write(STDOUT_FILENO, bytes, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        bytes += n;
        left -= static_cast<size_t>(n);
    }
    ::close(STDOUT_FILENO);
}

// Descriptors 0 to 2 open (a closed one becomes /dev/null, so that nothing we
// open later is taken for standard output or error), every other inherited
// descriptor closed, no signal blocked, and a fixed name in the system log
// (not the caller's argv[0]).
void useCleanProcessState() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        int opened = ::open("/dev/null", O_RDWR);
        if (opened != fd) std::_Exit(EBADF);  // cannot happen: the lowest free descriptor is FD
    }
    ::close_range(STDERR_FILENO + 1, ~0U, 0);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    program_invocation_short_name = const_cast<char*>("VelmoraDaemonHelper");
}

// Nothing of the caller's environment reaches this process or its children.
void useCleanEnvironment() {
    ::clearenv();
    ::setenv("PATH", "/usr/sbin:/usr/bin:/sbin:/bin", 1);
    ::umask(022);
    platform::Paths::useTrustedEnvironment();
}

}  // namespace

int main(int argc, char** argv) {
    // Started with no argv[0] at all, getopt would read past the arguments
    // into the caller's environment strings.
    if (argc < 1 || !argv[0]) return kStatusBadCommandLine;
    useCleanProcessState();
    useCleanEnvironment();
#if KX_HELPER_TEST_HOOKS
    if (argc > 1 && std::strcmp(argv[1], "--kx-test-audit-first") == 0) return KXSelfAudit(argc, argv);
#endif
    int behavior = KXParseBehavior(argc, argv);
    if (gHelpAsked) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (behavior == kNone)
        std::fputs("VelmoraDaemonHelper: no behaviour given: --launch, --signal, --relaunch or --halt (see --help)\n",
                   stderr);
    logf("helper: self repair? %d", gRepairPermissions);
    logf("helper: behavior: %s", sBehaviorNames[behavior]);

    int status = KXSelfAudit(argc, argv);
    logf("helper: self audit result: %ld (%s)", static_cast<long>(status), std::strerror(status));
    if (status == 0) {
        switch (behavior) {
            case kLaunch: status = KXLaunchDaemon(); break;
            case kSignal: status = KXSignalDaemon(); break;
            case kRelaunch:
                status = KXHaltDaemon();
                if (status == 0) status = KXLaunchDaemon();
                break;
            case kHalt: status = KXHaltDaemon(); break;
            default: status = kStatusBadCommandLine; break;
        }
    }
    if (gRepairPermissions) {
        logf("helper: self-repair subtask exiting with status %ld", static_cast<long>(status));
        writeRepairStatus(status);
    }
    logf("helper: task exiting");
    return exitStatusOf(status);
}
