// Plays the calling program of the service tool in tests:
//   control-test-caller FORM [--service PATH] [--spoof PATH] -- TOOL ARG...
// FORM is how the authorisation reaches the tool's standard input:
//   good     the form for this process, in one write
//   split    the same form in two writes of 16 bytes
//   short    its first 16 bytes only
//   none     nothing
//   magic    32 bytes that are not a form (the first byte changed)
//   forged   a well-formed form naming another process (the parent)
//   stale    this process's id with another start time (a form of an ended
//            process whose id came round again)
//   FILE     32 bytes read from FILE (a form made by an earlier process)
// --service and --spoof start those programs first (as children), so that in
// a fresh pid namespace they get the ids 2 and 3; --spoof-as-nobody runs the
// spoof as the user nobody. Each is waited for until it bears its program's
// name. --deny-signals runs the
// tool under a system-call filter that fails every signal it sends with
// EPERM. --keep-fd leaves a descriptor without close-on-exec open in this
// process (a leak the tool must not carry on). The tool runs with this
// process's environment. Prints "exit=N" or "signal=N", then for each child
// "service=..."/"spoof=..." (alive, or how it ended), and "hup=1" when this
// process itself got SIGHUP, and "stdin-nonblocking=0|1" for the tool's
// standard input after it ended.
// It starts its children with posix_spawn and fork, not platform::Process:
// a careless caller that leaks its descriptors into the tool is what it
// plays, and the launcher closes them all.
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "desktop/VelmoraClient/Sources/DaemonControl/KXHelperAuthorization.h"
#include "desktop/VelmoraClient/Sources/DaemonControl/KXRunningProcessHelper.h"

extern char** environ;

namespace {
volatile sig_atomic_t gotHup = 0;

pid_t spawn(const std::vector<std::string>& args, int stdinFd) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdinFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdinFd, 0);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// Waits until PID's command name is that of PROGRAM, i.e. until it has run
// PROGRAM (through a program that starts it, when there is one); at most
// 60 s, a bound only a failing run meets.
void waitUntilNamed(pid_t pid, const std::string& program) {
    std::string name = program.substr(program.find_last_of('/') + 1).substr(0, 15);
    for (int i = 0; i < 6000; ++i) {
        auto comm = KXRunningProcessHelper::commandName(pid);
        if (comm && *comm == name) return;
        usleep(10 * 1000);
    }
}

#if defined(__x86_64__)
constexpr unsigned kAuditArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned kAuditArch = AUDIT_ARCH_AARCH64;
#endif

// Starts the tool like spawn(), with kill() and pidfd_send_signal() failing
// with EPERM inside it.
pid_t spawnDenyingSignals(const std::vector<std::string>& args, int stdinFd) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid != 0) return pid;
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kAuditArch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_pidfd_send_signal, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_kill, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
    };
    sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    if (dup2(stdinFd, 0) < 0 || prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
        _exit(125);
    execve(args[0].c_str(), argv.data(), environ);
    _exit(127);
}

// How a child ended, or "alive". A fatal signal already sent is recorded by
// the kernel at once, so the SIGKILL sent here never hides it.
std::string describe(pid_t pid) {
    int status = 0;
    kill(pid, SIGKILL);
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) return "alive";
    if (WIFSIGNALED(status)) return "signaled:" + std::to_string(WTERMSIG(status));
    return "exited:" + std::to_string(WEXITSTATUS(status));
}
}  // namespace

int main(int argc, char** argv) {
    signal(SIGHUP, [](int) { gotHup = 1; });
    signal(SIGPIPE, SIG_IGN);
    if (argc < 4) return 2;
    std::string mode = argv[1];
    std::string service, spoof;
    bool denySignals = false;
    bool spoofAsNobody = false;
    int i = 2;
    for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (!std::strcmp(argv[i], "--service") && i + 1 < argc)
            service = argv[++i];
        else if (!std::strcmp(argv[i], "--spoof") && i + 1 < argc)
            spoof = argv[++i];
        else if (!std::strcmp(argv[i], "--spoof-as-nobody"))
            spoofAsNobody = true;
        else if (!std::strcmp(argv[i], "--deny-signals"))
            denySignals = true;
        else if (!std::strcmp(argv[i], "--keep-fd"))
            (void)open("/dev/null", O_RDONLY);
    }
    if (i + 1 >= argc) return 2;
    std::vector<std::string> tool(argv + i + 1, argv + argc);

    pid_t servicePid = service.empty() ? -1 : spawn({service, "600"}, -1);
    std::vector<std::string> spoofArgs = {spoof, "600"};
    if (spoofAsNobody)
        spoofArgs.insert(spoofArgs.begin(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    pid_t spoofPid = spoof.empty() ? -1 : spawn(spoofArgs, -1);
    if (servicePid > 0) waitUntilNamed(servicePid, service);
    if (spoofPid > 0) waitUntilNamed(spoofPid, spoof);
    if (servicePid > 0) std::printf("service-pid=%d\n", servicePid);
    if (spoofPid > 0) std::printf("spoof-pid=%d\n", spoofPid);

    std::vector<uint8_t> bytes;
    auto self = KXHelperAuthorizationForm::forCurrentProcess();
    if (!self) return 3;
    auto external = self->externalForm();
    bytes.assign(external.begin(), external.end());
    if (mode == "short") {
        bytes.resize(16);
    } else if (mode == "none") {
        bytes.clear();
    } else if (mode == "magic") {
        bytes[0] ^= 1;
    } else if (mode == "forged") {
        KXHelperAuthorizationForm other = *self;
        other.pid = getppid();
        other.startTime = KXRunningProcessHelper::startTime(other.pid).value_or(0);
        auto e = other.externalForm();
        bytes.assign(e.begin(), e.end());
    } else if (mode == "stale") {
        KXHelperAuthorizationForm other = *self;
        other.startTime -= 1;
        auto e = other.externalForm();
        bytes.assign(e.begin(), e.end());
    } else if (mode != "good" && mode != "split") {
        std::ifstream in(mode, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }

    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return 3;
    pid_t child = denySignals ? spawnDenyingSignals(tool, fds[0]) : spawn(tool, fds[0]);
    if (child < 0) return 3;
    if (mode == "split") {
        (void)!write(fds[1], bytes.data(), 16);
        usleep(300 * 1000);
        (void)!write(fds[1], bytes.data() + 16, 16);
    } else {
        (void)!write(fds[1], bytes.data(), bytes.size());
    }
    close(fds[1]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // The read end is shared with the tool: its flags must be as they were.
    std::printf("stdin-nonblocking=%d\n", (fcntl(fds[0], F_GETFL) & O_NONBLOCK) ? 1 : 0);
    close(fds[0]);
    if (WIFEXITED(status))
        std::printf("exit=%d\n", WEXITSTATUS(status));
    else
        std::printf("signal=%d\n", WTERMSIG(status));
    if (servicePid > 0) std::printf("service=%s\n", describe(servicePid).c_str());
    if (spoofPid > 0) std::printf("spoof=%s\n", describe(spoofPid).c_str());
    std::printf("hup=%d\n", gotHup ? 1 : 0);
    return 0;
}
