#pragma once
// Runs one of this project's command-line tools as a person would, and keeps
// what it printed.
//
// - The tool gets /dev/null as standard input and the test's environment;
//   its standard output and error go to files of a new sandbox folder and
//   come back whole, with its exit status (-1 when it did not exit by
//   itself, or could not be started), the signal that ended it (0 when it
//   exited, or could not be started) and its peak memory.
// - With a FILESIZELIMIT no file the tool writes may grow beyond that many
//   bytes: the write that would fails (EFBIG, SIGXFSZ ignored), as on a disk
//   that fills up during the run.
// - The call returns once the tool has ended; the child is reaped. Safe from
//   any thread (the tool is started by platform::Process).

#include <sys/resource.h>

#include <string>
#include <vector>

namespace testsupport {

struct ToolRun {
    int status = -1;  // the exit status; -1: ended by a signal, or never started
    int signal = 0;   // the signal that ended the tool (SIGSEGV, SIGABRT, ...); 0 when it exited
    std::string out, err;
    long maxResidentKiB = 0;
    double processorSeconds = 0;  // user and system time: unlike the time taken, little changed by load
};

// Runs the tool NAME (see tool()) with ARGS.
ToolRun runTool(const std::string& name, const std::vector<std::string>& args, rlim_t fileSizeLimit = RLIM_INFINITY);

}  // namespace testsupport
