/*
 * Writes the usage or a command-line fault to its stream and hands back the exit status, so a tool
 * can return straight from main() with the result of either call.
 */
#include "tools/common/Usage.h"

#include <cstdio>

namespace tools {

bool isHelpOption(const std::string& arg) { return arg == "--help" || arg == "-h"; }

int printUsage(const std::string& usage) {
    std::fputs(usage.c_str(), stdout);
    std::fflush(stdout);
    return 0;
}

int usageError(const std::string& program, const std::string& what, const std::string& usage) {
    std::fprintf(stderr, "%s: %s\n", program.c_str(), what.c_str());
    if (usage.empty())
        std::fprintf(stderr, "Try '%s --help'.\n", program.c_str());
    else
        std::fputs(usage.c_str(), stderr);
    return kExitUsage;
}

}  // namespace tools
