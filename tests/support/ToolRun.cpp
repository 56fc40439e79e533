#include "tests/support/ToolRun.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "tests/support/TestEnvironment.h"

extern char** environ;

namespace testsupport {

ToolRun runTool(const std::string& name, const std::vector<std::string>& args, rlim_t fileSizeLimit) {
    const std::string dir = makeTempDir("run");
    const std::string out = dir + "/out", err = dir + "/err";
    std::vector<std::string> all = {tool(name)};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    ToolRun run;
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int inFd = ::open("/dev/null", O_RDONLY);
        const int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (inFd < 0 || outFd < 0 || errFd < 0 || ::dup2(inFd, 0) < 0 || ::dup2(outFd, 1) < 0 ||
            ::dup2(errFd, 2) < 0)
            ::_exit(127);
        if (fileSizeLimit != RLIM_INFINITY) {
            const rlimit limit{fileSizeLimit, fileSizeLimit};
            ::signal(SIGXFSZ, SIG_IGN);
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(127);
        }
        ::execve(argv[0], argv.data(), environ);
        ::_exit(127);
    }
    if (pid > 0) {
        int status = 0;
        rusage usage{};
        if (::wait4(pid, &status, 0, &usage) == pid && WIFEXITED(status)) run.status = WEXITSTATUS(status);
        run.maxResidentKiB = usage.ru_maxrss;
    }
    run.out = readFile(out);
    run.err = readFile(err);
    return run;
}

}  // namespace testsupport
