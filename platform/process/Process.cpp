/*
 * Starts child processes and follows them through a pidfd until they are reaped. start() prepares
 * streams, arguments and environment in the parent, forks, and lets becomeChild() execute the
 * program, while a close-on-exec pipe reports whether that worked. The resulting Process owns the
 * pidfd and its pipe ends; waiting goes through reap(), which stores the exit status and closes
 * the pidfd. Destroying or overwriting a Process whose child is not yet reaped kills that child,
 * unless release() gave it away first.
 */
#include "platform/process/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#ifndef P_PIDFD
// For system headers that do not define this waitid() id type yet.
#define P_PIDFD 3
#endif

extern char** environ;

namespace platform {

namespace {

Error processError(ProcessErrorCode code, const std::string& message, int error = 0) {
    return {kProcessErrorDomain, code, error ? message + ": " + std::strerror(error) : message};
}

// Resetting to -1 makes a second call harmless, which the destructors and closeAll() rely on.
void closeIfOpen(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Descriptors the parent prepares; closed (in the parent) when it goes.
struct Descriptors {
    int source[3] = {-1, -1, -1};     // what becomes the child's 0, 1, 2 (all >= 3, close-on-exec)
    int parentEnd[3] = {-1, -1, -1};  // this process's end of a pipe
    // The parent has to let go of the child's ends after the fork: readOutput() sees the end of
    // the output only when no write end is left open, here or in the child.
    ~Descriptors() {
        for (int& fd : source) closeIfOpen(fd);
        for (int& fd : parentEnd) closeIfOpen(fd);
    }
};

// Staying above 2 keeps the dup2() calls in becomeChild() from overwriting a source that is still
// needed. It also means source and target always differ; dup2() onto the same number would leave
// close-on-exec set and the stream would vanish at exec.
int duplicateAboveStandard(int fd) { return ::fcntl(fd, F_DUPFD_CLOEXEC, 3); }

// Makes the source of the child's descriptor TARGET (0, 1 or 2).
Expected<void> prepareStream(const ChildStream& stream, int target, Descriptors& fds) {
    const bool input = target == STDIN_FILENO;
    int opened = -1;
    switch (stream.kind) {
        case ChildStream::Kind::Inherit:
        case ChildStream::Kind::StandardOutput: return {};
        case ChildStream::Kind::Null: opened = ::open("/dev/null", (input ? O_RDONLY : O_WRONLY) | O_CLOEXEC); break;
        case ChildStream::Kind::File:
            // Opened in the parent, so a relative path is taken from the parent's folder and not
            // from workingDirectory. A new file is readable and writable by its owner only.
            opened = input ? ::open(stream.path.c_str(), O_RDONLY | O_CLOEXEC)
                           : ::open(stream.path.c_str(),
                                    O_WRONLY | O_CREAT | O_CLOEXEC | (stream.append ? O_APPEND : O_TRUNC), 0600);
            break;
        case ChildStream::Kind::Descriptor:
            // The duplicate is what gets closed below; the caller's own descriptor stays open.
            opened = ::dup(stream.fd);
            if (opened >= 0) ::fcntl(opened, F_SETFD, FD_CLOEXEC);
            break;
        case ChildStream::Kind::Pipe: {
            int ends[2];
            if (::pipe2(ends, O_CLOEXEC) != 0) return processError(ProcessStartFailed, "no pipe", errno);
            opened = input ? ends[0] : ends[1];
            fds.parentEnd[target] = input ? ends[1] : ends[0];
            break;
        }
    }
    if (opened < 0)
        return processError(ProcessStartFailed,
                            "cannot open the child's descriptor " + std::to_string(target) +
                                (stream.path.empty() ? std::string() : " (" + stream.path + ")"),
                            errno);
    fds.source[target] = duplicateAboveStandard(opened);
    // Saved before close(), which may overwrite errno.
    const int error = errno;
    ::close(opened);
    if (fds.source[target] < 0) return processError(ProcessStartFailed, "no descriptor", error);
    return {};
}

std::vector<std::string> environmentFor(const LaunchOptions& options) {
    std::vector<std::string> base = options.environment ? *options.environment : currentEnvironment();
    for (const auto& [name, value] : options.environmentChanges) {
        const std::string prefix = name + "=";
        // The "=" in the prefix keeps longer names apart: a change to "A" removes "A=1" but not
        // "AB=2". Erasing before appending leaves one entry per changed name, and a change without
        // a value just removes the variable.
        std::erase_if(base, [&](const std::string& entry) { return entry.compare(0, prefix.size(), prefix) == 0; });
        if (value) base.push_back(prefix + *value);
    }
    return base;
}

// Searches the PATH of this process, not the one in the child's environment. A name with a slash
// is used as it stands, and a name found nowhere is returned unchanged, so that the failure
// surfaces at exec.
std::string resolveProgram(const LaunchOptions& options) {
    std::string program = options.program.empty() ? options.arguments.front() : options.program;
    if (!options.searchPath || program.find('/') != std::string::npos) return program;
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t begin = 0;
    // An empty entry means the current folder. "/a::/b" gives "/a", "." and "/b"; the <= lets a
    // trailing colon yield "." too, since begin then equals the size once before the loop ends.
    while (begin <= folders.size()) {
        const size_t end = std::min(folders.find(':', begin), folders.size());
        const std::string folder = end > begin ? folders.substr(begin, end - begin) : ".";
        const std::string candidate = folder + "/" + program;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        begin = end + 1;
    }
    return program;
}

// The result points into the strings, so texts must stay alive and unchanged until the exec. The
// closing null is what execve() takes as the end of the list.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (auto& text : texts) result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

// Closes first to last inclusive; an empty range is allowed, as when report is 3 and the range
// below it would be 3 to 2. Where close_range is not available it closes one by one, up to the
// soft descriptor limit but no further than 1048576.
void closeFrom(int first, int last) {
    if (first > last) return;
    if (::syscall(SYS_close_range, first, last, 0) == 0) return;
    rlimit limit{};
    const int top =
        ::getrlimit(RLIMIT_NOFILE, &limit) == 0 ? static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 1 << 20)) : 65536;
    for (int fd = first; fd <= std::min(last, top); ++fd) ::close(fd);
}

// In the child, between fork and exec: async-signal-safe calls only.
// What the child does besides its descriptors, ready before the fork.
struct ChildSetup {
    const char* program;
    char* const* argv;
    char* const* envp;
    const char* folder;
    bool errorToOutput;
    const rlim_t* fileSizeLimit;
    bool newProcessGroup;
    int parentDeathSignal;  // 0: none
    pid_t parent;
};

// Runs its steps in order and skips the rest after the first error, whose errno goes to the parent
// through report. It never returns: either the program takes over or the child exits with 127.
[[noreturn]] void becomeChild(const ChildSetup& setup, const Descriptors& fds, int report) {
    sigset_t none;
    sigemptyset(&none);
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    // Ignored signals and the signal mask survive exec, so both are reset for the new program.
    // Handlers go first: once the mask is cleared, a pending signal must not run one of the
    // parent's handlers here. The calls for SIGKILL and SIGSTOP fail, which does not matter.
    for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &standard, nullptr);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    int error = 0;
    if (setup.parentDeathSignal) {
        if (::prctl(PR_SET_PDEATHSIG, setup.parentDeathSignal) != 0) error = errno;
        // Checked after prctl(), because a parent that ended before that call would never trigger
        // the death signal.
        if (::getppid() != setup.parent) ::_exit(127);  // the starter has ended already
    }
    if (!error && setup.newProcessGroup && ::setpgid(0, 0) != 0) error = errno;
    // Ignoring SIGXFSZ survives exec, so a write past the limit fails with EFBIG instead of
    // killing the program, unless the program changes that itself.
    if (!error && setup.fileSizeLimit) {
        const rlimit limit{*setup.fileSizeLimit, *setup.fileSizeLimit};
        ::signal(SIGXFSZ, SIG_IGN);
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) error = errno;
    }
    if (!error && setup.folder && ::chdir(setup.folder) != 0) error = errno;
    for (int target = 0; target < 3 && !error; ++target)
        if (fds.source[target] >= 0 && ::dup2(fds.source[target], target) < 0) error = errno;
    // Must follow the loop above, so that standard error goes where standard output has been
    // redirected to.
    if (!error && setup.errorToOutput && ::dup2(STDOUT_FILENO, STDERR_FILENO) < 0) error = errno;
    if (!error) {
        // Closes everything above 2 except report; the second range runs to 2147483647. The
        // sources go too, their copies at 0 to 2 being in place. report stays open for a failing
        // exec and is closed by a successful one.
        closeFrom(3, report - 1);
        closeFrom(report + 1, ~0U >> 1);
        ::execve(setup.program, setup.argv, setup.envp);
        error = errno;
    }
    while (::write(report, &error, sizeof error) < 0 && errno == EINTR) {
    }
    ::_exit(127);
}

// What the child reported through REPORT: 0 once it executed the program.
int readReport(int report) {
    int error = 0;
    ssize_t got;
    while ((got = ::read(report, &error, sizeof error)) < 0 && errno == EINTR) {
    }
    return got == sizeof error ? error : 0;
}

}  // namespace

std::vector<std::string> currentEnvironment() {
    std::vector<std::string> result;
    for (char** entry = environ; entry && *entry; ++entry) result.emplace_back(*entry);
    return result;
}

// Returns only after the child has executed the program or failed to, so a missing program is an
// error here and not an exit status of 127 later.
Expected<Process> Process::start(const LaunchOptions& options) {
    if (options.arguments.empty()) return processError(ProcessStartFailed, "no arguments (argv[0] is needed)");
    Descriptors fds;
    const ChildStream* streams[3] = {&options.standardInput, &options.standardOutput, &options.standardError};
    for (int target = 0; target < 3; ++target)
        if (auto prepared = prepareStream(*streams[target], target, fds); !prepared) return prepared.error();
    const std::string program = resolveProgram(options);
    std::vector<std::string> arguments = options.arguments, environment = environmentFor(options);
    const std::vector<char*> argv = pointers(arguments), envp = pointers(environment);
    const ChildSetup setup{program.c_str(),
                           argv.data(),
                           envp.data(),
                           options.workingDirectory.empty() ? nullptr : options.workingDirectory.c_str(),
                           options.standardError.kind == ChildStream::Kind::StandardOutput,
                           options.fileSizeLimit ? &*options.fileSizeLimit : nullptr,
                           options.newProcessGroup,
                           options.parentDeathSignal.value_or(0),
                           ::getpid()};

    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return processError(ProcessStartFailed, "no pipe", errno);
    const pid_t pid = ::fork();
    if (pid == 0) becomeChild(setup, fds, report[1]);
    // Kept because close() may change errno. The parent's write end must be closed before
    // readReport(), which would otherwise wait forever for the end of the pipe.
    const int forkError = errno;
    ::close(report[1]);
    if (pid < 0) {
        ::close(report[0]);
        return processError(ProcessStartFailed, "cannot start " + program, forkError);
    }
    // The child is not reaped before we say so: its id cannot be reused meanwhile.
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    const int pidfdError = errno;
    const int childError = readReport(report[0]);
    ::close(report[0]);
    // A child that reported an error is already exiting and only needs reaping. Without a pidfd
    // the program may well be running, so it is killed by its id, which is still the child's as
    // nobody has reaped it. The child's own error is preferred in the message.
    if (pidfd < 0 || childError) {
        if (pidfd < 0) ::kill(pid, SIGKILL);
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        if (pidfd >= 0) ::close(pidfd);
        return processError(ProcessStartFailed, "cannot start " + program, childError ? childError : pidfdError);
    }
    // The Process has a single output end: standard output's pipe, or standard error's when
    // standard output has none. The entries it took are set to -1 so that fds does not close them
    // on return.
    Process process(pid, pidfd, fds.parentEnd[0], fds.parentEnd[1] >= 0 ? fds.parentEnd[1] : fds.parentEnd[2]);
    fds.parentEnd[0] = -1;
    if (fds.parentEnd[1] >= 0)
        fds.parentEnd[1] = -1;
    else
        fds.parentEnd[2] = -1;
    return process;
}

// The Process owns the child from here on, including killing it on destruction, but has no pipes
// to it. It must be a child of this process, or reap() cannot wait for it.
Expected<Process> Process::adopt(pid_t child) {
    const int pidfd = child > 0 ? static_cast<int>(::syscall(SYS_pidfd_open, child, 0)) : -1;
    if (pidfd < 0) return processError(ProcessWaitFailed, "no child " + std::to_string(child), child > 0 ? errno : 0);
    return Process(child, pidfd, -1, -1);
}

// The source is left without child, pipes or status, so its destructor closes and kills nothing.
Process::Process(Process&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      pidfd_(std::exchange(other.pidfd_, -1)),
      input_(std::exchange(other.input_, -1)),
      output_(std::exchange(other.output_, -1)),
      status_(std::exchange(other.status_, std::nullopt)) {}

Process& Process::operator=(Process&& other) noexcept {
    if (this != &other) {
        // Kills and reaps a child this object still holds before taking over the other one.
        closeAll();
        pid_ = std::exchange(other.pid_, -1);
        pidfd_ = std::exchange(other.pidfd_, -1);
        input_ = std::exchange(other.input_, -1);
        output_ = std::exchange(other.output_, -1);
        status_ = std::exchange(other.status_, std::nullopt);
    }
    return *this;
}

Process::~Process() { closeAll(); }

// An open pidfd means that the child was neither reaped nor released. Waiting after the kill keeps
// it from staying behind as a zombie.
void Process::closeAll() {
    closeIfOpen(input_);
    closeIfOpen(output_);
    if (pidfd_ >= 0) {
        (void)signal(SIGKILL);
        (void)reap();
    }
}

void Process::closeInput() { closeIfOpen(input_); }

// Blocks until every write end of the pipe is closed, then closes this end, so it works once per
// Process.
Expected<std::string> Process::readOutput(std::size_t limit) {
    if (output_ < 0) return processError(ProcessIOFailed, "no output pipe");
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(output_, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            const int error = errno;
            closeIfOpen(output_);
            return processError(ProcessIOFailed, "cannot read the child's output", error);
        }
        if (got == 0) break;
        // Bytes beyond limit are read and dropped, so the child never stalls on a full pipe. With
        // a limit of 5000 and two reads of 4096, the first is kept whole, the second adds 904 and
        // later ones add 0.
        text.append(buffer, std::min(static_cast<std::size_t>(got), limit - std::min(limit, text.size())));
    }
    closeIfOpen(output_);
    return text;
}

bool Process::running() const {
    if (pidfd_ < 0) return false;
    pollfd entry{pidfd_, POLLIN, 0};
    // A pidfd becomes readable when its process ends, even before it is reaped, so a poll that
    // finds nothing means the child still runs.
    return ::poll(&entry, 1, 0) == 0;
}

// Blocks until the child ends. The first success is stored and answered to later calls. The pidfd
// is closed even when waiting fails, while pid_ is kept for messages and signalGroup().
Expected<ExitStatus> Process::reap() {
    if (status_) return *status_;
    if (pidfd_ < 0) return processError(ProcessWaitFailed, "no child to wait for");
    siginfo_t info{};
    rusage usage{};
    long done;
    // The raw system call is used because it also fills in rusage, which the C library's waitid()
    // has no parameter for.
    while ((done = ::syscall(SYS_waitid, P_PIDFD, pidfd_, &info, WEXITED, &usage)) < 0 && errno == EINTR) {
    }
    const int error = errno;
    closeIfOpen(pidfd_);
    if (done < 0) return processError(ProcessWaitFailed, "cannot wait for process " + std::to_string(pid_), error);
    ExitStatus status;
    // si_status is the exit code after a normal end and the signal number otherwise: exit(3) gives
    // code 3 with signaled false, SIGKILL gives code 9 with signaled true.
    status.signaled = info.si_code != CLD_EXITED;
    status.code = info.si_status;
    status.maxResidentKiB = usage.ru_maxrss;
    // User and system time together: 1.5 s and 0.25 s give 1.75.
    status.processorSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                              double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    status_ = status;
    return status;
}

Expected<ExitStatus> Process::wait() { return reap(); }

Expected<ExitStatus> Process::waitFor(std::chrono::milliseconds limit) {
    if (status_ || pidfd_ < 0) return reap();
    const bool endless = limit == std::chrono::milliseconds::max();
    // The largest duration means no limit and is not added to the clock, where it would overflow.
    const auto deadline = std::chrono::steady_clock::now() + (endless ? std::chrono::milliseconds(0) : limit);
    for (;;) {
        int timeout = -1;
        if (!endless) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            // Recomputed on each pass, so interruptions by signals do not extend the wait. A
            // deadline already past becomes 0, which still polls once and notices a child that has
            // ended.
            timeout = static_cast<int>(std::clamp<long long>(left.count(), 0, 1 << 30));
        }
        pollfd entry{pidfd_, POLLIN, 0};
        const int ready = ::poll(&entry, 1, timeout);
        if (ready > 0) return reap();
        if (ready == 0) return processError(ProcessTimedOut, "process " + std::to_string(pid_) + " still runs");
        if (errno != EINTR)
            return processError(ProcessWaitFailed, "cannot wait for process " + std::to_string(pid_), errno);
    }
}

// Sends SIGTERM, and SIGKILL only if the child outlives grace; either way the child's status is
// returned. A child already reaped just yields its stored status.
Expected<ExitStatus> Process::terminate(std::chrono::milliseconds grace) {
    if (status_ || pidfd_ < 0) return reap();
    (void)signal(SIGTERM);
    auto ended = waitFor(grace);
    if (ended || ended.error().code != ProcessTimedOut) return ended;
    (void)signal(SIGKILL);
    return reap();
}

// Goes through the pidfd, so it cannot hit another process that was given the same id.
Expected<void> Process::signal(int signal) {
    if (pidfd_ < 0) return processError(ProcessWaitFailed, "no child to signal");
    if (::syscall(SYS_pidfd_send_signal, pidfd_, signal, nullptr, 0) != 0)
        return processError(ProcessWaitFailed, "cannot signal process " + std::to_string(pid_), errno);
    return {};
}

// Needs a child that leads its own group, as newProcessGroup arranges before start() returns. As
// pid_ outlives reap(), members left in the group can still be signalled after the child itself is
// gone.
Expected<void> Process::signalGroup(int signal) {
    if (pid_ <= 0) return processError(ProcessWaitFailed, "no child to signal");
    if (::kill(-pid_, signal) != 0)
        return processError(ProcessWaitFailed, "cannot signal process group " + std::to_string(pid_), errno);
    return {};
}

// From here on the caller must wait for the child. With the pidfd closed the destructor no longer
// kills it, but pipe ends stay with this object.
pid_t Process::release() {
    closeIfOpen(pidfd_);
    return std::exchange(pid_, -1);
}

Expected<ExitStatus> Process::run(const LaunchOptions& options, std::chrono::milliseconds limit,
                                  std::chrono::milliseconds grace) {
    auto process = start(options);
    if (!process) return process.error();
    auto ended = process->waitFor(limit);
    if (ended || ended.error().code != ProcessTimedOut) return ended;
    (void)process->terminate(grace);
    // The time-out is reported even though the child has been ended and reaped by now.
    return ended.error();
}

}  // namespace platform
