// The track-transcode tool as a person runs it: help, usage errors, a
// track written whole with what it reports, ReplayGain, tracks that cannot
// be sent, and an output that is never left half-written or put over the
// input.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <regex>

#include "tests/desktop/Music/Sources/AudioFixtures.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/ToolOutputChecks.h"
#include "tests/support/ToolRun.h"

namespace {

using testsupport::fileMode;
using testsupport::namesIn;
using testsupport::ToolRun;

ToolRun transcode(const std::vector<std::string>& args) { return testsupport::runTool("track-transcode", args); }

uint64_t field(const std::string& text, const std::string& name) {
    std::smatch m;
    if (!std::regex_search(text, m, std::regex(name + ": ([0-9]+)"))) return UINT64_MAX;
    return std::stoull(m[1]);
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

TEST(TrackTranscodeTest, HelpAndUsage) {
    const ToolRun help = transcode({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("usage: track-transcode [--replaygain] INPUT OUTPUT"), std::string::npos);
    EXPECT_EQ(transcode({}).status, 2);
    EXPECT_EQ(transcode({"only-one"}).status, 2);
    const ToolRun unknown = transcode({"--loud", "a", "b"});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_NE(unknown.err.find("unknown option '--loud'"), std::string::npos);
}

TEST(TrackTranscodeTest, WritesTheWholeStreamAndReportsIt) {
    const std::string dir = testsupport::makeTempDir("tool");
    const std::string input = dir + "/my song's \"best\" – é.m4a";
    ASSERT_TRUE(audiotest::makeTone(input, 2, 48000, 2, "aac",
                                    {"-metadata", "title=Tool Song", "-metadata", "artist=Someone"}));
    for (bool replayGain : {false, true}) {
        SCOPED_TRACE(replayGain);
        const std::string output = dir + "/out" + std::to_string(replayGain) + ".sbc";
        const ToolRun r = replayGain ? transcode({"--replaygain", input, output}) : transcode({input, output});
        ASSERT_EQ(r.status, 0) << r.err;
        const uint64_t announced = field(r.out, "announced size");
        EXPECT_EQ(announced, 88200u * 4 / 512 * 117);
        EXPECT_EQ(field(r.out, "bytes written"), announced);
        EXPECT_EQ(testsupport::readFile(output).size(), announced);
        EXPECT_NE(r.out.find("title: Tool Song"), std::string::npos);
        EXPECT_NE(r.out.find("artist: Someone"), std::string::npos);
        EXPECT_NE(r.out.find("duration: 2 s"), std::string::npos);
        EXPECT_TRUE(std::regex_search(r.out, std::regex("hash: [0-9A-F]{32}\n")));
        if (replayGain) {
            EXPECT_TRUE(std::regex_search(r.out, std::regex("replaygain: -[0-9]+\\.[0-9]{2} dB"))) << r.out;
        } else {
            EXPECT_NE(r.out.find("replaygain: off"), std::string::npos);
        }
        EXPECT_EQ(audiotest::sbcDecode(output, dir).size(), announced / 117 * 512);
    }
}

TEST(TrackTranscodeTest, TracksThatCannotBeSent) {
    const std::string dir = testsupport::makeTempDir("unsendable");
    testsupport::writeFile(dir + "/text.mp3", "words, not sound");
    ASSERT_TRUE(audiotest::makeTone(dir + "/locked.M4P", 1, 44100, 2, "aac", {"-f", "mp4"}));
    struct Case {
        const char* name;
        const char* message;
    };
    for (const Case& c : {Case{"missing.mp3", "error 1"}, Case{"text.mp3", "error 2"}, Case{"locked.M4P", "error 3"}}) {
        SCOPED_TRACE(c.name);
        const std::string output = dir + "/out.sbc";
        const ToolRun r = transcode({dir + "/" + c.name, output});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_FALSE(exists(output));
    }
}

// A 570-byte WAV file whose chunk sizes claim gigabytes: refused as a track
// that cannot be read, and the tool's peak memory stays small.
TEST(TrackTranscodeTest, ASmallFileWithHugeChunkSizesTakesLittleMemory) {
    const std::string dir = testsupport::makeTempDir("hugechunk");
    testsupport::writeFile(dir + "/huge-list.wav", audiotest::waveWithHugeListChunk());
    const ToolRun tiny = transcode({"--help"});
    const ToolRun r = transcode({dir + "/huge-list.wav", dir + "/out.sbc"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("is damaged"), std::string::npos) << r.err;
    EXPECT_FALSE(exists(dir + "/out.sbc"));
    EXPECT_LT(r.maxResidentKiB - tiny.maxResidentKiB, 32 * 1024) << tiny.maxResidentKiB << " " << r.maxResidentKiB;
}

TEST(TrackTranscodeTest, NeverOverwritesItsInputOrLeavesAPartialOutput) {
    const std::string dir = testsupport::makeTempDir("safe");
    const std::string input = dir + "/tone.mp3";
    ASSERT_TRUE(audiotest::makeTone(input, 1, 44100, 2, "libmp3lame"));
    const std::string before = testsupport::readFile(input);
    const ToolRun self = transcode({input, input});
    EXPECT_EQ(self.status, 1);
    EXPECT_NE(self.err.find("is the input file"), std::string::npos);
    ::symlink(input.c_str(), (dir + "/link.sbc").c_str());
    EXPECT_EQ(transcode({input, dir + "/link.sbc"}).status, 1);
    EXPECT_EQ(testsupport::readFile(input), before);

    // A failing run keeps the earlier output as it was and leaves no temporary file.
    testsupport::writeFile(dir + "/out.sbc", "earlier output");
    const ToolRun bad = transcode({dir + "/missing.mp3", dir + "/out.sbc"});
    EXPECT_NE(bad.status, 0);
    EXPECT_EQ(testsupport::readFile(dir + "/out.sbc"), "earlier output");
    EXPECT_EQ(transcode({input, dir + "/no-such-folder/out.sbc"}).status, 1);
    size_t files = 0;
    for (const char* name : {"tone.mp3", "link.sbc", "out.sbc"}) files += exists(dir + "/" + name);
    EXPECT_EQ(files, 3u);
}

// A failed run keeps an existing output as it was (content and mode) and
// leaves no temporary file beside it, whether it fails before the output
// is opened or while it is written; a good run replaces it with a file of
// the user's mode (0666 less the umask).
TEST(TrackTranscodeTest, FailedRunsKeepAnExistingOutput) {
    const std::string dir = testsupport::makeTempDir("keep");
    const std::string input = dir + "/tone.mp3";
    ASSERT_TRUE(audiotest::makeTone(input, 1, 44100, 2, "libmp3lame"));
    const std::string output = dir + "/out.sbc";
    const ToolRun good = testsupport::expectFailedRunsKeepAnExistingOutput("track-transcode", input, output, "error 1");
    ASSERT_EQ(good.status, 0) << good.err;
    EXPECT_EQ(testsupport::readFile(output).size(), field(good.out, "bytes written"));
}

// An output that is not a regular file is written in place, not replaced.
TEST(TrackTranscodeTest, WritesIntoAFifoInPlace) {
    const std::string dir = testsupport::makeTempDir("fifo");
    const std::string input = dir + "/tone.mp3";
    ASSERT_TRUE(audiotest::makeTone(input, 1, 44100, 2, "libmp3lame"));
    const std::string fifo = dir + "/stream.sbc";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opened for reading first, so that the tool's open does not wait; the
    // pipe holds the whole stream of this short track.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    ASSERT_GE(::fcntl(reader, F_SETPIPE_SZ, 1 << 20), 1 << 20);
    const ToolRun r = transcode({input, fifo});
    EXPECT_EQ(r.status, 0) << r.err;
    std::string received;
    char buffer[65536];
    ssize_t n;
    while ((n = ::read(reader, buffer, sizeof buffer)) > 0) received.append(buffer, size_t(n));
    ::close(reader);
    EXPECT_EQ(received.size(), field(r.out, "bytes written"));
    EXPECT_GT(received.size(), 0u);
    EXPECT_TRUE(S_ISFIFO(fileMode(fifo)));
    EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"stream.sbc", "tone.mp3"}));
}

}  // namespace
