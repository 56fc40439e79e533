#pragma once
// The checks every tool that writes its output whole or not at all
// (tools/common/ToolOutput) passes, as a person sees them in the folder.

#include <string>

#include "tests/support/ToolRun.h"

namespace testsupport {

// Runs TOOL with INPUT and OUTPUT (an existing file is put there first,
// mode 0600) in the ways a run fails: its input missing (exit status 1,
// MISSING_INPUT_MESSAGE on standard error) and the disk filling up while it
// writes (exit status 1, "File too large"). Each keeps OUTPUT as it was,
// content and mode, and leaves nothing new in OUTPUT's folder. Then a good run
// replaces OUTPUT with a file of the user's mode (0666 less the umask), the
// folder holding nothing else new; answers that run for the tool's own checks
// of what it wrote.
ToolRun expectFailedRunsKeepAnExistingOutput(const std::string& tool, const std::string& input,
                                             const std::string& output, const std::string& missingInputMessage);

}  // namespace testsupport
