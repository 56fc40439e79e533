/*
 * Runs a tool to its end through platform::Process with both output streams sent to files, then
 * gathers those files and the way the tool ended into a ToolRun.
 */
#include "tests/support/ToolRun.h"

#include "platform/process/Process.h"
#include "tests/support/TestEnvironment.h"

namespace testsupport {

ToolRun runTool(const std::string& name, const std::vector<std::string>& args, rlim_t fileSizeLimit) {
    const std::string dir = makeTempDir("run");
    const std::string out = dir + "/out", err = dir + "/err";
    platform::LaunchOptions options;
    options.arguments = {tool(name)};
    options.arguments.insert(options.arguments.end(), args.begin(), args.end());
    options.standardInput = platform::ChildStream::null();
    options.standardOutput = platform::ChildStream::file(out);
    options.standardError = platform::ChildStream::file(err);
    if (fileSizeLimit != RLIM_INFINITY) options.fileSizeLimit = fileSizeLimit;
    ToolRun run;
    if (const auto status = platform::Process::run(options)) {
        // ExitStatus keeps one code for both endings: an exit with 3 gives status 3 and signal 0,
        // death by signal 11 gives status -1 and signal 11.
        run.status = status->signaled ? -1 : status->code;
        run.signal = status->signaled ? status->code : 0;
        run.maxResidentKiB = status->maxResidentKiB;
        run.processorSeconds = status->processorSeconds;
    }
    run.out = readFile(out);
    run.err = readFile(err);
    return run;
}

}  // namespace testsupport
