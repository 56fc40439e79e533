// The tools' shared output (tools/common/ToolOutput): every way it fails comes
// back as an error of its domain whose message names the file and the cause,
// and a tool that meets one says it and ends with a non-zero exit status.

#include "tools/common/ToolOutput.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/TestEnvironment.h"
#include "tests/support/ToolRun.h"
#include "tests/support/dav/DavServerSuite.h"

namespace {

// A WAV file of silence: 16-bit stereo at 44.1 kHz, FRAMES long.
std::string silentWav(uint32_t frames) {
    const uint32_t dataSize = frames * 4;
    std::string wav;
    auto put = [&wav](uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) wav.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    };
    wav += "RIFF";
    put(36 + dataSize, 4);
    wav += "WAVEfmt ";
    put(16, 4);
    put(1, 2);  // PCM
    put(2, 2);
    put(44100, 4);
    put(44100 * 4, 4);
    put(4, 2);
    put(16, 2);
    wav += "data";
    put(dataSize, 4);
    return wav + std::string(dataSize, '\0');
}

TEST(ToolOutput, EachFailureIsAnErrorOfItsDomainNamingTheFileAndTheCause) {
    const std::string dir = testsupport::makeTempDir("tool-output");
    const std::string input = dir + "/in.wav";
    testsupport::writeFile(input, silentWav(1024));
    struct Case {
        const char* what;
        std::function<platform::Expected<void>(tools::Output&)> run;
        int code;
        std::string file, cause;
    } cases[] = {
        {"a missing input",
         [&](tools::Output& out) { return tools::openOutput(dir + "/none.wav", dir + "/out.sbc", 0644, out, nullptr); },
         tools::kInputUnreadable, dir + "/none.wav", "No such file or directory"},
        {"the input as output", [&](tools::Output& out) { return tools::openOutput(input, input, 0644, out, nullptr); },
         tools::kOutputIsInput, input, "is the input file"},
        {"an output in a missing folder",
         [&](tools::Output& out) { return tools::openOutput(dir + "/none/out.sbc", 0644, out, nullptr); },
         tools::kOutputUnopenable, dir + "/none/out.sbc", "No such file or directory"},
        {"a folder as output", [&](tools::Output& out) { return tools::openOutput(dir, 0644, out, nullptr); },
         tools::kOutputUnopenable, dir, "Is a directory"},
        {"a device output closed under the tool",
         [&](tools::Output& out) -> platform::Expected<void> {
             if (auto opened = tools::openOutput("/dev/null", 0644, out, nullptr); !opened) return opened;
             ::close(out.fd());
             return tools::finishOutput("test", "/dev/null", out);
         },
         tools::kOutputUnwritten, "/dev/null", "Bad file descriptor"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tools::Output out;
        const auto result = c.run(out);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().domain, tools::kToolOutputErrorDomain);
        EXPECT_EQ(result.error().code, c.code);
        EXPECT_NE(result.error().message.find(c.file), std::string::npos) << result.error().message;
        EXPECT_NE(result.error().message.find(c.cause), std::string::npos) << result.error().message;
    }
    EXPECT_EQ(testsupport::namesIn(dir), std::vector<std::string>{"in.wav"});
}

// Every tool that writes through the shared output, given an output it
// cannot open or a full device (/dev/full), says so on its standard error,
// naming the output and the cause, and exits non-zero.
TEST(ToolOutput, AToolThatCannotWriteItsOutputSaysWhyAndExitsNonZero) {
    const std::string dir = testsupport::makeTempDir("tool-output-runs");
    const std::string wav = dir + "/in.wav";
    testsupport::writeFile(wav, silentWav(44100));
    const std::string missing = dir + "/none/out.sbc";
    struct Case {
        const char* tool;
        std::vector<std::string> args;
        int status;
        std::string file, cause;
    } cases[] = {
        {"sbc-encode", {wav, "/dev/full"}, 1, "/dev/full", "No space left on device"},
        {"sbc-encode", {wav, missing}, 1, missing, "No such file or directory"},
        {"track-transcode", {wav, "/dev/full"}, 1, "/dev/full", "No space left on device"},
        {"track-transcode", {wav, missing}, 1, missing, "No such file or directory"},
        // The output is opened before the server is asked, so none is needed.
        {"watch-dav", {"http://127.0.0.1:1", "get", "/song.sbc", missing}, 2, missing, "No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tool) + " " + c.args.back());
        const testsupport::ToolRun run = testsupport::runTool(c.tool, c.args);
        EXPECT_EQ(run.signal, 0);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_EQ(run.err.rfind(std::string(c.tool) + ": ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(c.file), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(c.cause), std::string::npos) << run.err;
    }
    EXPECT_EQ(testsupport::namesIn(dir), std::vector<std::string>{"in.wav"});
}

// A download that cannot be written (a full device) fails through the same
// errors: watch-dav says why and exits 2.
class ToolOutputDownloadTest : public testsupport::dav::DavServerSuite {};

TEST_F(ToolOutputDownloadTest, ADownloadToAFullDeviceSaysWhyAndExitsNonZero) {
    server().putFile("/song.sbc", std::string(300000, 'x'));
    const testsupport::ToolRun run =
        testsupport::runTool("watch-dav", {server().httpURL(), "get", "/song.sbc", "/dev/full"});
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find("watch-dav: get: cannot write /dev/full: No space left on device"), std::string::npos)
        << run.err;
}

}  // namespace
