/*
 * Puts a tool through two failing runs and a good one against an output file that already exists.
 * After each failure the file's bytes, mode and folder listing must be as before; the good run
 * must replace it, and its result is returned for further checks.
 */
#include "tests/support/ToolOutputChecks.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <vector>

#include "tests/support/TestEnvironment.h"

namespace testsupport {

ToolRun expectFailedRunsKeepAnExistingOutput(const std::string& tool, const std::string& input,
                                             const std::string& output, const std::string& missingInputMessage) {
    const std::string folder = std::filesystem::path(output).parent_path();
    const std::string missing = folder + "/missing" + std::filesystem::path(input).extension().string();
    const std::string earlier = "earlier output";
    writeFile(output, earlier);
    // Listed once the output exists, so a temporary file left behind by any run shows up as a
    // difference.
    const std::vector<std::string> names = namesIn(folder);
    // The size limit stands in for a full disk: writing past 4096 bytes fails with "File too
    // large", so INPUT must produce more output than that.
    struct Case {
        const char* what;
        std::string input;
        rlim_t fileSizeLimit;
        int status;
        std::string message;
    } cases[] = {
        {"missing input", missing, RLIM_INFINITY, 1, missingInputMessage},
        {"the disk fills up while writing", input, 4096, 1, "File too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(output, earlier);
        EXPECT_EQ(::chmod(output.c_str(), 0600), 0);
        const ToolRun run = runTool(tool, {c.input, output}, c.fileSizeLimit);
        EXPECT_EQ(run.status, c.status);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(readFile(output), earlier);
        EXPECT_EQ(fileMode(output) & 07777, 0600u);
        EXPECT_EQ(namesIn(folder), names);
    }

    // The mask can only be read by setting it, so it is put back at once. A mask of 022 makes the
    // expected mode 0644, which tells a new file from the earlier 0600 one.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    const ToolRun good = runTool(tool, {input, output});
    EXPECT_EQ(good.status, 0) << good.err;
    EXPECT_EQ(fileMode(output) & 07777, 0666u & ~mask);
    EXPECT_EQ(namesIn(folder), names);
    return good;
}

}  // namespace testsupport
