/*
 * Starts a program with crash_trigger.so preloaded, tells it through a FIFO what to do, and checks
 * the crash dump it leaves. The FIFO's path is also the stem of the files read back: ".script"
 * shows that the script engine is there, ".tid" names the crashed thread. Threads and their signal
 * masks are read from /proc, so those questions need a program that still runs.
 * expectReportedCrash() comes last: it waits for the end, then looks into the dump folder and at
 * lldb's view of the dump.
 */
#include "tests/support/crash/CrashingProgram.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include <gtest/gtest.h>
#include <sys/wait.h>

#include "platform/base/EventLoop.h"
#include "platform/base/Paths.h"
#include "tests/support/TestEnvironment.h"

namespace testsupport::crash {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Waits by running the main event loop instead of sleeping, so work queued there goes on
// meanwhile.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout = 30s) {
    return platform::EventLoop::main().runUntil(done, timeout);
}

std::string firstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

}  // namespace

bool CrashingProgram::start(const std::vector<std::string>& arguments) {
    const std::string dir = makeTempDir("trigger");
    fifo_ = dir + "/commands";
    outputPath_ = dir + "/output";
    platform::LaunchOptions options;
    options.arguments = arguments;
    // LD_PRELOAD has the dynamic loader bring the trigger in before the program's own libraries,
    // so the program itself needs no change.
    options.environmentChanges = {{"LD_PRELOAD", tool("crash_trigger.so")}, {"VELMORA_CRASH_TRIGGER", fifo_}};
    options.standardInput = platform::ChildStream::null();
    options.standardOutput = platform::ChildStream::file(outputPath_);
    options.standardError = platform::ChildStream::standardOutput();
    auto started = platform::Process::start(options);
    if (!started) return false;
    process_.emplace(std::move(started).value());
    return true;
}

bool CrashingProgram::command(const std::string& line) {
    int fd = -1;
    // The trigger has the FIFO open for reading once the program is loaded.
    if (!waitFor([&] { return (fd = ::open(fifo_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) >= 0; })) return false;
    const std::string text = line + "\n";
    const bool sent = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return sent;
}

bool CrashingProgram::waitForScriptEngine() {
    return waitFor([&] { return fs::exists(fifo_ + ".script"); });
}

// The kernel cuts thread names to 15 characters, so a longer NAME never matches. 0 means no such
// thread, or that the task folder could not be opened.
pid_t CrashingProgram::threadNamed(const std::string& name) const {
    std::error_code ec;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid()) + "/task", ec))
        if (firstLine(task.path().string() + "/comm") == name) return std::atoi(task.path().filename().c_str());
    return 0;
}

bool CrashingProgram::waitForThreadNamed(const std::string& name) {
    return waitFor([&] { return threadNamed(name) != 0; });
}

unsigned long long CrashingProgram::blockedSignals(pid_t tid) const {
    std::ifstream in("/proc/" + std::to_string(pid()) + "/task/" + std::to_string(tid) + "/status");
    // The mask is hexadecimal after the seven characters of "SigBlk:", and bit n-1 stands for
    // signal n: 0x400 is bit 10, so signal 11 (SIGSEGV) is blocked.
    for (std::string line; std::getline(in, line);)
        if (line.rfind("SigBlk:", 0) == 0) return std::strtoull(line.c_str() + 7, nullptr, 16);
    return 0;
}

std::optional<platform::ExitStatus> CrashingProgram::waitForEnd(std::chrono::seconds timeout) {
    if (!process_) return std::nullopt;
    auto status = process_->waitFor(timeout);
    if (!status) return std::nullopt;
    return *status;
}

pid_t CrashingProgram::crashedThread() const { return std::atoi(readFile(fifo_ + ".tid").c_str()); }

std::vector<std::string> filesEndingIn(const std::string& folder, const std::string& suffix) {
    std::vector<std::string> files;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        // The size test must come first: for the name "a" and the suffix ".dmp", 1 - 4 would wrap
        // around and compare() would throw.
        if (entry.is_regular_file() && name.size() >= suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            files.push_back(entry.path().string());
    }
    // Directory order is unspecified; sorting gives the same list each time.
    std::sort(files.begin(), files.end());
    return files;
}

// Answers the dump's id, its file name without ".p", or "" when the program did not end or there
// is not exactly one such file. Other mismatches are recorded as test failures and the checks go
// on.
std::string expectReportedCrash(CrashingProgram& program, const std::string& tag, const std::string& function) {
    const auto status = program.waitForEnd();
    EXPECT_TRUE(status.has_value()) << "the program did not end";
    if (!status) return "";
    EXPECT_FALSE(status->signaled) << "ended by signal " << status->code << " without a dump";
    EXPECT_TRUE(status->exitedWith(1));  // a bad access
    const std::string folder = platform::Paths::crashDumpDir();
    EXPECT_TRUE(filesEndingIn(folder, ".dmp").empty());
    // ".p" does not match a ".dmp" file, whose name ends in "mp", so the two lists never overlap.
    const auto pending = filesEndingIn(folder, ".p");
    EXPECT_EQ(pending.size(), 1u);
    if (pending.size() != 1) return "";
    const std::string id = fs::path(pending[0]).stem().string();
    EXPECT_NE(id.find("-" + tag + "-"), std::string::npos) << id;
    const auto lldb = lldbView(pending[0]);
    if (!lldb) return id;  // lldb is not installed
    EXPECT_NE(lldb->find("tid = " + std::to_string(program.crashedThread())), std::string::npos) << *lldb;
    EXPECT_NE(lldb->find("signal SIGSEGV"), std::string::npos) << *lldb;
    EXPECT_NE(lldb->find(function), std::string::npos) << *lldb;
    return id;
}

// No value means only that lldb cannot be run from its fixed path. The result of the run is
// ignored: error text lands in the same output, which the caller's failed checks then print.
std::optional<std::string> lldbView(const std::string& path) {
    if (::access("/usr/bin/lldb", X_OK) != 0) return std::nullopt;
    const std::string output = makeTempDir("lldb") + "/output";
    platform::LaunchOptions options;
    options.program = "/usr/bin/lldb";
    options.arguments = {"lldb", "--batch", "-c", path, "-o", "thread list", "-o", "bt 12"};
    options.standardInput = platform::ChildStream::null();
    options.standardOutput = platform::ChildStream::file(output);
    options.standardError = platform::ChildStream::standardOutput();
    (void)platform::Process::run(options);
    return readFile(output);
}

}  // namespace testsupport::crash
