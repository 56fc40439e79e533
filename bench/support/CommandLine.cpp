/*
 * Answers option queries by rereading the process's arguments from /proc on each call and
 * comparing whole words, so "--flag=value" is not split into a flag and its value.
 */
#include "bench/support/CommandLine.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <vector>

namespace benchsupport {

namespace {

std::vector<std::string> commandLine() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    for (size_t start = 0; start < all.size();) {
        const size_t end = all.find('\0', start);
        // Arguments end in a NUL, so an empty one still becomes an empty string.
        args.push_back(all.substr(start, end - start));
        start = end == std::string::npos ? all.size() : end + 1;
    }
    return args;
}

}  // namespace

bool hasOption(const std::string& flag) {
    const std::vector<std::string> args = commandLine();
    return std::find(args.begin(), args.end(), flag) != args.end();
}

std::optional<std::string> optionValue(const std::string& flag) {
    const std::vector<std::string> args = commandLine();
    std::optional<std::string> value;
    // Stops one short so that a flag in last place has no value; with "--n 3 --n 5" the later 5
    // wins.
    for (size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == flag) value = args[i + 1];
    return value;
}

}  // namespace benchsupport
