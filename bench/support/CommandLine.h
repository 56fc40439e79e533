#pragma once
// The benchmark's own options, read from the program's command line
// (/proc/self/cmdline) so that they can sit beside the test runner's, which
// the runner's main() leaves alone.
//
// Guarantees: safe during static initialisation (no static state); a missing
// or unreadable command line answers nothing. Any thread.

#include <optional>
#include <string>

namespace benchsupport {

// The word after the last FLAG on the command line, if there is one.
std::optional<std::string> optionValue(const std::string& flag);
// Whether FLAG is on the command line.
bool hasOption(const std::string& flag);

}  // namespace benchsupport
