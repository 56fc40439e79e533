// Every program and tool of the tree answers its command line by one rule
// (tools/common/Usage.h, and the README's "Command lines"): --help prints the
// usage on standard output with status 0; a wrong command line says what is
// wrong on standard error with status 2 (or the status the program
// documents for it); a failure, here a file that is not there, says why on
// standard error with a non-zero status. One table over all of them, so that
// a new program is caught too once it has its row.

#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/TestEnvironment.h"
#include "tests/support/ToolRun.h"

namespace {

using Args = std::vector<std::string>;

// A run that is expected to end with STATUS, its text on standard error.
struct Wrong {
    Args args;
    int status;
};

struct Program {
    std::string name;
    // Without any argument: the status of a wrong command line, or unset for
    // a program that then runs (a window, a server) and is not started here.
    std::optional<int> none;
    Wrong unknownFlag;
    // A file (or a named thing) that is not there; unset for a program that
    // takes none.
    std::optional<Wrong> missing;
};

// A path below a folder that is not there, in the test's own sandbox.
const std::string& missingPath() {
    static const std::string path = testsupport::makeTempDir("usage") + "/not-there/none";
    return path;
}

const std::vector<Program>& programs() {
    const std::string& kMissing = missingPath();
    static const std::vector<Program> table = {
        {"VelmoraClient", std::nullopt, {{"--bogus"}, 2}, std::nullopt},
        {"VelmoraMenubar", std::nullopt, {{"--bogus"}, 2}, std::nullopt},
        // Its status comes after the audit of the caller's authorisation,
        // which an empty standard input fails first (22); with a good one a
        // command line without a behaviour ends with 64 (its own tests).
        // Unknown options are said by the parser and ignored.
        {"VelmoraDaemonHelper", 22, {{"--bogus"}, 22}, std::nullopt},
        // The helper's wrong command line has always ended with 1, which the
        // client may see; so does an application it could not launch.
        {"VelmoraRelaunchHelper", 1, {{"--bogus"}, 1}, Wrong{{"999999", "does.not.exist.desktop"}, 1}},
        {"crash-report-service",
         2,
         {{"--bogus", "x"}, 2},
         Wrong{{"--cert", kMissing, "--key", kMissing, "--record", kMissing}, 1}},
        {"create_diagnostic_file.sh", 2, {{"--bogus"}, 2}, Wrong{{"s", kMissing, "1", "2", "3", "4"}, 1}},
        // Makes the folder of its port file: no file it needs.
        {"dav-fault-proxy", 2, {{"--bogus"}, 2}, std::nullopt},
        {"mdns-responder", 2, {{"--bogus"}, 2}, std::nullopt},
        {"music-library", 2, {{"--bogus"}, 2}, Wrong{{"--library-xml", kMissing, "scan"}, 1}},
        {"music-stand-ins", 2, {{"--bogus"}, 2}, Wrong{{"--folder", kMissing}, 1}},
        {"sbc-encode", 2, {{"--bogus"}, 2}, Wrong{{kMissing, kMissing + ".sbc"}, 1}},
        {"site-api", 2, {{"--bogus"}, 2}, Wrong{{"--cert", kMissing, "--key", kMissing}, 1}},
        {"track-transcode", 2, {{"--bogus"}, 2}, Wrong{{kMissing, kMissing + ".sbc"}, 1}},
        {"velmora-pages", std::nullopt, {{"--bogus"}, 2}, Wrong{{"--root", kMissing}, 1}},
        // Makes the folders of its sockets and record: no file it needs.
        {"velmorad", std::nullopt, {{"--bogus"}, 2}, std::nullopt},
        // An unusable key file is the set-up's status, 2, as documented.
        {"watch-dav", 2, {{"--bogus"}, 2}, Wrong{{"--psk-file", kMissing, "https://127.0.0.1:1", "ls", "/"}, 2}},
        {"watch-music", 2, {{"--bogus"}, 2}, Wrong{{"--psk-file", kMissing, "https://127.0.0.1:1", "reload"}, 2}},
    };
    return table;
}

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

void expectWrongUse(const std::string& name, const Args& args, int status, bool wrongCommandLine) {
    SCOPED_TRACE(name + " " + testing::PrintToString(args));
    const auto run = testsupport::runTool(name, args);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.status, status) << run.out << run.err;
    EXPECT_FALSE(run.err.empty()) << "nothing said on standard error";
    // What is wrong with the command line goes to standard error only; a
    // failure may have said what it did first.
    if (wrongCommandLine) {
        EXPECT_EQ(run.out, "");
    }
}

TEST(UsageTest, HelpPrintsTheUsageOnStandardOutput) {
    for (const auto& program : programs()) {
        for (const char* help : {"--help", "-h"}) {
            SCOPED_TRACE(program.name + " " + help);
            const auto run = testsupport::runTool(program.name, {help});
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_NE(lower(run.out).find("usage: " + lower(program.name)), std::string::npos) << run.out;
            EXPECT_EQ(run.err, "");
        }
    }
}

TEST(UsageTest, AWrongCommandLineIsSaidOnStandardError) {
    for (const auto& program : programs()) {
        if (program.none)
            expectWrongUse(program.name, {}, *program.none, true);
        else
            RecordProperty(program.name, "runs without arguments (a window or a server): not started here");
        expectWrongUse(program.name, program.unknownFlag.args, program.unknownFlag.status, true);
    }
}

TEST(UsageTest, AFileThatIsNotThereIsSaidWithAFailure) {
    for (const auto& program : programs()) {
        if (!program.missing) continue;  // takes no file
        expectWrongUse(program.name, program.missing->args, program.missing->status, false);
    }
}

}  // namespace
