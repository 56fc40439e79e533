#pragma once
// The one way to start another program: platform::Process.
//
// Guarantees:
// - The program runs with an argument array (argv[0] included), never
//   through a shell: no text is ever parsed as a command line.
// - The child gets exactly the descriptors asked for: standard input, output
//   and error as the options say (inherited, /dev/null, a file, a descriptor
//   of the caller, a pipe), and nothing else of this process: every other
//   descriptor is closed before the exec, with or without FD_CLOEXEC.
// - The child starts with no signal blocked and every signal at its default
//   action (a pool thread's or GLib's blocked signals never reach it).
// - Its environment is this process's, or the one given, with the changes
//   asked for applied.
// - start() answers once the program has been executed, or with an error
//   (domain kProcessErrorDomain, code ProcessStartFailed) when it could not
//   be: a missing or non-executable program, a folder or file that cannot
//   be opened. Nothing runs then.
// - The child is held by a pidfd from the start, so waiting and signalling
//   never reach another process that reused its id. wait() blocks without
//   polling; waitFor(LIMIT) answers ProcessTimedOut when the child is still
//   running at the limit (the child keeps running); terminate(GRACE) sends
//   SIGTERM, waits at most GRACE, then SIGKILL, and always reaps the child.
// - A Process that is destroyed while its child runs kills (SIGKILL) and
//   reaps the child: no child outlives its owner unless release() gave it up.
// - A Process belongs to one thread at a time; it can be moved, not copied.
//   Nothing throws beyond memory exhaustion.

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Expected.h"

namespace platform {

inline constexpr const char* kProcessErrorDomain = "platform.Process";
enum ProcessErrorCode { ProcessStartFailed = 1, ProcessWaitFailed = 2, ProcessTimedOut = 3, ProcessIOFailed = 4 };

// Where one of the child's standard streams goes.
struct ChildStream {
    enum class Kind { Inherit, Null, File, Descriptor, Pipe, StandardOutput };
    Kind kind = Kind::Inherit;
    std::string path;
    int fd = -1;
    bool append = false;

    static ChildStream inherit() { return make(Kind::Inherit); }
    static ChildStream null() { return make(Kind::Null); }
    // Input: opened for reading. Output: created (0600) or truncated, or
    // appended to with APPEND.
    static ChildStream file(std::string path, bool append = false) {
        ChildStream stream = make(Kind::File);
        stream.path = std::move(path);
        stream.append = append;
        return stream;
    }
    // The caller's descriptor FD (it stays the caller's, open in this process).
    static ChildStream descriptor(int fd) {
        ChildStream stream = make(Kind::Descriptor);
        stream.fd = fd;
        return stream;
    }
    // A pipe to or from this process: Process::input() or Process::output().
    static ChildStream pipe() { return make(Kind::Pipe); }
    // Standard error only: wherever standard output goes.
    static ChildStream standardOutput() { return make(Kind::StandardOutput); }

private:
    static ChildStream make(Kind kind) {
        ChildStream stream;
        stream.kind = kind;
        return stream;
    }
};

struct LaunchOptions {
    // argv, argv[0] included. The program is ARGUMENTS[0] unless PROGRAM is set.
    std::vector<std::string> arguments;
    std::string program;
    // Look a program name without a slash up in PATH.
    bool searchPath = false;
    // Nothing: this process's environment; otherwise exactly these NAME=VALUE texts.
    std::optional<std::vector<std::string>> environment;
    // Applied to the environment above: a value sets NAME, nothing removes it.
    std::map<std::string, std::optional<std::string>> environmentChanges;
    // Empty: this process's working folder.
    std::string workingDirectory;
    ChildStream standardInput, standardOutput, standardError;
    // No file the child writes may grow beyond this many bytes: the write
    // that would fails with EFBIG (SIGXFSZ is ignored in the child).
    std::optional<rlim_t> fileSizeLimit;
    // The child leads a process group of its own (signal(), to the group:
    // signalGroup()).
    bool newProcessGroup = false;
    // A signal the child gets when the thread that started it ends (a test's
    // peer that must not outlive the test program).
    std::optional<int> parentDeathSignal;
};

// How a child ended.
struct ExitStatus {
    bool signaled = false;  // ended by signal `code`, else exited with status `code`
    int code = 0;
    long maxResidentKiB = 0;      // the child's peak memory
    double processorSeconds = 0;  // the child's processor time, user and system

    bool exitedWith(int status) const { return !signaled && code == status; }
    bool succeeded() const { return exitedWith(0); }
    // The exit status, or 128 + the signal, as a shell reports it.
    int shellStatus() const { return signaled ? 128 + code : code; }
};

class Process {
public:
    static Expected<Process> start(const LaunchOptions& options);
    // Takes over a child this process made itself with fork() (one that runs
    // code of ours rather than a program): waited for and ended as above.
    static Expected<Process> adopt(pid_t child);

    Process(Process&& other) noexcept;
    Process& operator=(Process&& other) noexcept;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    ~Process();

    pid_t pid() const { return pid_; }
    // The child's pidfd (owned by this object): readable once it has ended.
    int pidfd() const { return pidfd_; }

    // The write end of the child's standard input pipe, and the read end of
    // its standard output (or error) pipe; -1 when not asked for. Owned here.
    int input() const { return input_; }
    int output() const { return output_; }
    void closeInput();
    // Reads the output pipe to its end (at most LIMIT bytes kept).
    Expected<std::string> readOutput(std::size_t limit = 64 << 20);

    // True while the child runs (never blocks).
    bool running() const;
    // Blocks until the child ends; reaps it.
    Expected<ExitStatus> wait();
    // As wait(), at most LIMIT; ProcessTimedOut when it still runs then.
    Expected<ExitStatus> waitFor(std::chrono::milliseconds limit);
    // SIGTERM, at most GRACE for the child to end, then SIGKILL; reaps it.
    Expected<ExitStatus> terminate(std::chrono::milliseconds grace);
    // Sends SIGNAL to the child while it is not yet reaped.
    Expected<void> signal(int signal);
    // Sends SIGNAL to the process group the child leads (newProcessGroup),
    // also after the leader has ended and was reaped, while others of the
    // group live on (a group's id is not reused while it has members).
    Expected<void> signalGroup(int signal);
    // Gives the child up: it is neither killed nor reaped by this object.
    // Answers its id.
    pid_t release();

    // Starts, waits at most LIMIT, and on the limit terminates the child
    // (SIGTERM, GRACE, SIGKILL) and answers ProcessTimedOut.
    static Expected<ExitStatus> run(const LaunchOptions& options,
                                    std::chrono::milliseconds limit = std::chrono::milliseconds::max(),
                                    std::chrono::milliseconds grace = std::chrono::seconds(5));

private:
    Process(pid_t pid, int pidfd, int input, int output) : pid_(pid), pidfd_(pidfd), input_(input), output_(output) {}
    Expected<ExitStatus> reap();
    void closeAll();

    pid_t pid_ = -1;
    int pidfd_ = -1;
    int input_ = -1;
    int output_ = -1;
    std::optional<ExitStatus> status_;  // once reaped
};

// This process's environment, NAME=VALUE each.
std::vector<std::string> currentEnvironment();

}  // namespace platform
