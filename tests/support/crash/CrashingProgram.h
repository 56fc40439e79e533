#pragma once
// A program of ours started as a child with the crash trigger loaded
// (trigger/CrashTrigger.cpp), crashed on command, and the dump its own crash
// handler left, read back by lldb.
//
// Guarantees: the child runs in this test's sandbox (HOME, XDG folders,
// VELMORA_ROOT as the test's environment has them) and is stopped by its id
// when still running at the end. Waits are for states (the trigger's FIFO
// open, a thread present, the child ended), each bounded. Test thread only.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/process/Process.h"

namespace testsupport::crash {

class CrashingProgram {
public:
    // Starts ARGUMENTS (the program first) with the trigger loaded; false when it did not start.
    bool start(const std::vector<std::string>& arguments);

    // Hands COMMAND to the trigger ("script", "main", "thread NAME", "gmain").
    bool command(const std::string& line);
    // Waits until the trigger has started the script engine ("script").
    bool waitForScriptEngine();
    // Waits until the child has a thread named NAME.
    bool waitForThreadNamed(const std::string& name);
    // The id of a thread named NAME ("gmain"...), 0 when there is none.
    pid_t threadNamed(const std::string& name) const;
    // The signals the thread TID blocks (its SigBlk line), 0 when unreadable.
    unsigned long long blockedSignals(pid_t tid) const;
    // Waits (bounded) until the child ends: how it ended, nullopt when it did not end.
    std::optional<platform::ExitStatus> waitForEnd(std::chrono::seconds timeout = std::chrono::seconds(60));
    // The id of the thread that crashed on command.
    pid_t crashedThread() const;
    pid_t pid() const { return process_ ? process_->pid() : -1; }
    const std::string& output() const { return outputPath_; }

private:
    std::optional<platform::Process> process_;
    std::string fifo_, outputPath_;
};

// After a crash on command: PROGRAM ended with exit status 1 (a bad access
// its own crash handler reported) and left in the user's dump folder one
// pending dump of TAG and no raw one; lldb opens it and shows the crashed
// thread stopped by SIGSEGV in FUNCTION. Records gtest failures; answers the
// dump's id ("" when there is none).
std::string expectReportedCrash(CrashingProgram& program, const std::string& tag, const std::string& function);

// The files in FOLDER whose names end in SUFFIX, sorted.
std::vector<std::string> filesEndingIn(const std::string& folder, const std::string& suffix);

// lldb's "thread list" and "bt" of the dump at PATH; nullopt when lldb is not installed.
std::optional<std::string> lldbView(const std::string& path);

}  // namespace testsupport::crash
