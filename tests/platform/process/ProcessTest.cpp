/*
 * Runs real child programs through platform::Process and compares what comes back with what the
 * operating system did. Most tests fill LaunchOptions, start a child, talk to it over its pipes
 * and then wait for it or end it. Where a signal matters, the child first prints "ready" and the
 * test reads that line, so the signal can't arrive before the child has set itself up. Children
 * that must outlast a limit sleep for 600 seconds, far longer than the limits they are measured
 * against.
 */
#include "platform/process/Process.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <set>
#include <sstream>
#include <thread>

#include "tests/support/TestEnvironment.h"

using platform::ChildStream;
using platform::LaunchOptions;
using platform::Process;

namespace {

// The script is one argument, which the shell parses itself. Scripts ending in "exec sleep"
// replace the shell, so the process id the test holds is then that of sleep and a signal reaches
// it directly.
LaunchOptions shell(const std::string& script) {
    LaunchOptions options;
    options.arguments = {"/bin/sh", "-c", script};
    return options;
}

// Reads the child's output pipe up to the end of its first line (the child
// says it is ready).
std::string firstLine(const Process& process) {
    // Reading byte by byte leaves what follows the newline in the pipe. End of file or a read
    // error also ends the loop, so a child that dies early gives a short or empty line, which
    // fails the comparison with "ready".
    std::string line;
    char c;
    while (::read(process.output(), &c, 1) == 1 && c != '\n') line += c;
    return line;
}

// Order and duplicates are dropped, so results compare equal however the child sorts its lines.
std::set<std::string> lines(const std::string& text) {
    std::set<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) result.insert(line);
    return result;
}

}  // namespace

TEST(ProcessTest, ReportsHowTheChildEnded) {
    struct Case {
        std::string script;
        bool signaled;
        int code;
    };
    // In the last script $$ is the shell's own process id, so the shell itself dies of the signal
    // instead of exiting.
    const Case cases[] = {
        {"exit 0", false, 0}, {"exit 3", false, 3}, {"exit 255", false, 255}, {"kill -USR1 $$", true, SIGUSR1}};
    for (const auto& c : cases) {
        auto status = Process::run(shell(c.script));
        ASSERT_TRUE(status) << c.script << ": " << status.error().message;
        EXPECT_EQ(status->signaled, c.signaled) << c.script;
        EXPECT_EQ(status->code, c.code) << c.script;
        // A shell reports death by a signal as 128 plus its number: where SIGUSR1 is 10, that
        // gives 138, while "exit 3" stays 3.
        EXPECT_EQ(status->shellStatus(), c.signaled ? 128 + c.code : c.code) << c.script;
    }
}

TEST(ProcessTest, AProgramThatCannotRunIsAnErrorAndNothingRuns) {
    const std::string folder = testsupport::makeTempDir("process");
    testsupport::writeFile(folder + "/not-executable", "#!/bin/sh\nexit 0\n");
    // Three ways for exec to fail: no such file, a script without execute permission, and a
    // directory. The failure has to come back from start() itself, not as an exit status of a
    // child.
    for (const std::string& program : {folder + "/missing", folder + "/not-executable", folder}) {
        LaunchOptions options;
        options.arguments = {program};
        auto process = Process::start(options);
        ASSERT_FALSE(process) << program;
        EXPECT_EQ(process.error().domain, platform::kProcessErrorDomain);
        EXPECT_EQ(process.error().code, platform::ProcessStartFailed);
    }
    // Here the program could run and only its working directory is missing; the empty options
    // after it name no program at all.
    LaunchOptions badFolder = shell("exit 0");
    badFolder.workingDirectory = folder + "/missing";
    EXPECT_FALSE(Process::start(badFolder));
    EXPECT_FALSE(Process::start(LaunchOptions{}));
}

// terminate() asks first; a child that ignores SIGTERM is killed after the grace.
TEST(ProcessTest, TerminateKillsAChildThatIgnoresTheRequest) {
    struct Case {
        std::string script;
        int endedBy;
    };
    // An ignored signal stays ignored across exec, so the sleep in the second script inherits the
    // shell's empty trap. "ready" is printed after the trap is set, otherwise SIGTERM could still
    // end the shell.
    const Case cases[] = {{"echo ready; exec sleep 600", SIGTERM},
                          {"trap '' TERM; echo ready; exec sleep 600", SIGKILL}};
    for (const auto& c : cases) {
        LaunchOptions options = shell(c.script);
        options.standardOutput = ChildStream::pipe();
        auto process = Process::start(options);
        ASSERT_TRUE(process) << process.error().message;
        ASSERT_EQ(firstLine(*process), "ready");
        auto status = process->terminate(std::chrono::milliseconds(200));
        ASSERT_TRUE(status) << status.error().message;
        EXPECT_TRUE(status->signaled);
        EXPECT_EQ(status->code, c.endedBy) << c.script;
        EXPECT_FALSE(process->running());
    }
}

// A thread that blocks SIGTERM (as GLib's and the pool's threads do) still
// starts children that SIGTERM ends.
TEST(ProcessTest, TheChildStartsWithNoSignalBlocked) {
    // Stays empty when the child didn't start or never said "ready", so the check after the join
    // covers those cases too.
    std::optional<platform::Expected<platform::ExitStatus>> status;
    std::thread starter([&] {
        // A signal mask is inherited through fork and exec, so without a reset the child would
        // start with SIGTERM blocked. The mask is set in a thread of its own to leave the test's
        // main thread as it was.
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, nullptr);
        LaunchOptions options = shell("echo ready; exec sleep 600");
        options.standardOutput = ChildStream::pipe();
        auto process = Process::start(options);
        if (!process || firstLine(*process) != "ready") return;
        status = process->terminate(std::chrono::seconds(30));
    });
    // The join must come before status is read, since the other thread writes it.
    starter.join();
    ASSERT_TRUE(status && *status);
    EXPECT_TRUE((*status)->signaled);
    EXPECT_EQ((*status)->code, SIGTERM);
}

TEST(ProcessTest, WaitingHasATimeLimit) {
    LaunchOptions options = shell("exec sleep 600");
    auto process = Process::start(options);
    ASSERT_TRUE(process);
    auto waited = process->waitFor(std::chrono::milliseconds(50));
    ASSERT_FALSE(waited);
    EXPECT_EQ(waited.error().code, platform::ProcessTimedOut);
    EXPECT_TRUE(process->running()) << "the child keeps running after the limit";

    auto ran = Process::run(options, std::chrono::milliseconds(50), std::chrono::milliseconds(50));
    ASSERT_FALSE(ran);
    EXPECT_EQ(ran.error().code, platform::ProcessTimedOut);

    // A generous limit must not change the result of a child that ends by itself.
    auto quick = Process::run(shell("exit 7"), std::chrono::seconds(600));
    ASSERT_TRUE(quick);
    EXPECT_TRUE(quick->exitedWith(7));
}

// A descriptor this process opened without close-on-exec never reaches the child.
TEST(ProcessTest, NoDescriptorLeaksIntoTheChild) {
    // Opened without O_CLOEXEC; the copy that dup2 makes at 100 and both pipe ends lack the flag
    // as well, so a plain fork and exec would pass on all four.
    const int opened = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(opened, 0);
    ASSERT_EQ(::dup2(opened, 100), 100);
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    LaunchOptions options;
    options.arguments = {"ls", "-1", "/proc/self/fd"};
    options.searchPath = true;
    options.standardOutput = ChildStream::pipe();
    auto process = Process::start(options);
    ASSERT_TRUE(process) << process.error().message;
    // The output is read to its end before the wait, so the child can't hang on a full pipe.
    auto output = process->readOutput();
    ASSERT_TRUE(output);
    ASSERT_TRUE(process->wait());
    // 0, 1, 2, and the descriptor ls reads the folder with.
    EXPECT_EQ(lines(*output), (std::set<std::string>{"0", "1", "2", "3"})) << *output;
    for (int fd : {opened, 100, ends[0], ends[1]}) ::close(fd);
}

TEST(ProcessTest, PassesTheEnvironmentAskedFor) {
    LaunchOptions options;
    options.arguments = {"/usr/bin/env"};
    // This list replaces the inherited environment and the changes are applied to it: A=1 becomes
    // A=one, B goes, C is added. KEEP=x=y shows that only the first equals sign separates name
    // from value.
    options.environment = std::vector<std::string>{"A=1", "B=2", "KEEP=x=y"};
    options.environmentChanges = {{"B", std::nullopt}, {"A", "one"}, {"C", "3"}};
    options.standardOutput = ChildStream::pipe();
    auto process = Process::start(options);
    ASSERT_TRUE(process);
    EXPECT_EQ(lines(process->readOutput().valueOr("")), (std::set<std::string>{"A=one", "C=3", "KEEP=x=y"}));
    ASSERT_TRUE(process->wait());

    ::setenv("VELMORA_PROCESS_TEST", "inherited", 1);
    // With no list given, the child gets this process's environment. Its other variables are
    // unknown here, so the test looks for one line instead of comparing the whole set.
    LaunchOptions inherit;
    inherit.arguments = {"/usr/bin/env"};
    inherit.standardOutput = ChildStream::pipe();
    auto child = Process::start(inherit);
    ASSERT_TRUE(child);
    EXPECT_TRUE(lines(child->readOutput().valueOr("")).count("VELMORA_PROCESS_TEST=inherited"));
    ::unsetenv("VELMORA_PROCESS_TEST");
}

TEST(ProcessTest, RedirectsTheStandardStreams) {
    const std::string folder = testsupport::makeTempDir("process");
    testsupport::writeFile(folder + "/in", "from a file\n");

    LaunchOptions files = shell("cat; echo to-error >&2; pwd");
    files.standardInput = ChildStream::file(folder + "/in");
    files.standardOutput = ChildStream::file(folder + "/out");
    // Both streams end up in one file, and the expected text needs their writes in the order the
    // script makes them.
    files.standardError = ChildStream::standardOutput();
    files.workingDirectory = folder;
    auto status = Process::run(files);
    ASSERT_TRUE(status && status->succeeded());
    EXPECT_EQ(testsupport::readFile(folder + "/out"), "from a file\nto-error\n" + folder + "\n");

    LaunchOptions pipes;
    pipes.arguments = {"/bin/cat"};
    pipes.standardInput = ChildStream::pipe();
    pipes.standardOutput = ChildStream::pipe();
    auto process = Process::start(pipes);
    ASSERT_TRUE(process);
    ASSERT_EQ(::write(process->input(), "through a pipe", 14), 14);
    // cat ends only at the end of its input, so the write end has to close before readOutput(), or
    // each side would wait for the other.
    process->closeInput();
    EXPECT_EQ(process->readOutput().valueOr(""), "through a pipe");
    EXPECT_TRUE(process->wait()->succeeded());

    LaunchOptions nothing = shell("cat; echo done");
    // Null input is at its end at once, so cat prints nothing and only "done" follows.
    nothing.standardInput = ChildStream::null();
    nothing.standardOutput = ChildStream::pipe();
    auto quiet = Process::start(nothing);
    ASSERT_TRUE(quiet);
    EXPECT_EQ(quiet->readOutput().valueOr(""), "done\n");
}

// A child still running when its Process goes is killed and reaped.
TEST(ProcessTest, TheOwnerTakesItsChildAlong) {
    pid_t pid = -1;
    {
        auto process = Process::start(shell("exec sleep 600"));
        ASSERT_TRUE(process);
        pid = process->pid();
    }
    siginfo_t info{};
    // waitid fails with ECHILD only if the process is no longer a child of ours; one still running
    // or left as a zombie would make it return 0.
    EXPECT_NE(::waitid(P_PID, pid, &info, WEXITED | WNOHANG), 0) << "already reaped";
    EXPECT_EQ(errno, ECHILD);
}

// A child forked to run code of ours is waited for like a started program.
TEST(ProcessTest, AdoptsAForkedChild) {
    const pid_t child = ::fork();
    // _exit skips the exit handlers and buffered output that the fork copied from the test
    // program.
    if (child == 0) ::_exit(5);
    auto process = Process::adopt(child);
    ASSERT_TRUE(process);
    auto status = process->waitFor(std::chrono::seconds(600));
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->exitedWith(5));
    // This number lies far above Linux's highest process id, so no such child can exist.
    EXPECT_FALSE(Process::adopt(::getpid() + 0x3fffffff));
}
