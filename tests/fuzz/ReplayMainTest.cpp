// The replay of a fuzz target's cases: a corpus that is missing or empty
// fails the replay rather than passing with nothing tested.

#include <gtest/gtest.h>

#include "tests/support/TestEnvironment.h"
#include "tests/support/ToolRun.h"

namespace {

TEST(FuzzReplay, NothingToReplayFailsTheReplay) {
    const std::string dir = testsupport::makeTempDir("replay");
    const std::string empty = testsupport::makeTempDir("empty");
    testsupport::writeFile(dir + "/case", "korvex:close");
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* message;
    } cases[] = {
        {{dir}, 0, "1 inputs replayed"},
        {{dir, dir + "/case"}, 0, "2 inputs replayed"},
        {{dir + "/missing"}, 2, "is no file or folder"},
        {{dir, dir + "/missing"}, 2, "is no file or folder"},
        {{empty}, 2, "no inputs to replay"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        const testsupport::ToolRun run = testsupport::runTool("fuzz_urls", c.args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_NE((run.out + run.err).find(c.message), std::string::npos) << run.out << run.err;
    }
}

}  // namespace
