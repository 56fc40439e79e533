// The kept ReplayGain file shared by programs: two programs that measure at
// the same time each keep their own measurements and the other's.

#include "desktop/Music/Sources/KXTrackGainFile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/process/Process.h"
#include "tests/support/TestEnvironment.h"

namespace {

using namespace std::chrono_literals;

constexpr int kTracksPerRound = 40;
constexpr int kRounds = 3;
const char* const kSides[] = {"left", "right"};

std::string trackOf(const std::string& side, int round, int index) {
    return "/music/" + side + "/" + std::to_string(round) + "-" + std::to_string(index) + ".mp3";
}

Music::TrackGainCache::FileVersion versionOf(int round, int index) {
    return {static_cast<uint64_t>(1000 + index), static_cast<int64_t>(round) * 1000000 + index};
}

double factorOf(int index) { return 1.0 + index / 100.0; }

// A program that keeps one side's measurements of a round in the file. It
// opens the file, says "ready", and measures when its standard input brings
// the go, so that the two programs keep their gains at the same time.
TEST(KXTrackGainFile, DISABLED_OneProgramsMeasurements) {
    const char* file = std::getenv("VELMORA_GAINS_FILE");
    const char* side = std::getenv("VELMORA_GAINS_SIDE");
    const char* round = std::getenv("VELMORA_GAINS_ROUND");
    ASSERT_TRUE(file && side && round);
    const auto gains = KXTrackGainFile::open(file);
    std::printf("\nready\n");
    std::fflush(stdout);
    char go = 0;
    ASSERT_EQ(::read(STDIN_FILENO, &go, 1), 1);
    for (int index = 0; index < kTracksPerRound; ++index)
        gains->keep(trackOf(side, std::atoi(round), index), versionOf(std::atoi(round), index), factorOf(index));
}

platform::Expected<platform::Process> startSide(const std::string& file, const std::string& side, int round) {
    platform::LaunchOptions options;
    options.program = "/proc/self/exe";
    options.arguments = {"gains", "--gtest_also_run_disabled_tests",
                         "--gtest_filter=KXTrackGainFile.DISABLED_OneProgramsMeasurements"};
    options.environmentChanges = {{"VELMORA_GAINS_FILE", file},
                                  {"VELMORA_GAINS_SIDE", side},
                                  {"VELMORA_GAINS_ROUND", std::to_string(round)},
                                  {"GTEST_OUTPUT", std::nullopt}};
    options.standardInput = platform::ChildStream::pipe();
    options.standardOutput = platform::ChildStream::pipe();
    options.standardError = platform::ChildStream::standardOutput();
    return platform::Process::start(options);
}

// Reads PROGRAM's output until it said "ready" (true) or ended (false).
bool saysReady(platform::Process& program, std::string& output) {
    char buffer[4096];
    while (output.find("\nready\n") == std::string::npos) {
        const ssize_t got = ::read(program.output(), buffer, sizeof buffer);
        if (got <= 0) return false;
        output.append(buffer, static_cast<size_t>(got));
    }
    return true;
}

TEST(KXTrackGainFile, TwoProgramsMeasuringAtOnceKeepEachOthersGains) {
    const std::string file = testsupport::makeTempDir("gains") + "/data/TrackGains.json";
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<platform::Process> programs;
        std::vector<std::string> outputs(2);
        for (const char* side : kSides) {
            auto program = startSide(file, side, round);
            ASSERT_TRUE(program) << program.error().message;
            programs.push_back(std::move(program).value());
        }
        for (size_t i = 0; i < programs.size(); ++i) ASSERT_TRUE(saysReady(programs[i], outputs[i])) << outputs[i];
        for (auto& program : programs) ASSERT_EQ(::write(program.input(), "g", 1), 1);
        for (size_t i = 0; i < programs.size(); ++i) {
            const auto status = programs[i].waitFor(5min);
            ASSERT_TRUE(status) << status.error().message;
            EXPECT_TRUE(status->succeeded()) << outputs[i];
        }

        // Every measurement of both programs, this round's and the earlier ones'.
        const Music::TrackGainCache stored(testsupport::readFile(file));
        std::vector<std::string> lost;
        for (const char* side : kSides)
            for (int earlier = 0; earlier <= round; ++earlier)
                for (int index = 0; index < kTracksPerRound; ++index)
                    if (stored.find(trackOf(side, earlier, index), versionOf(earlier, index)) != factorOf(index))
                        lost.push_back(trackOf(side, earlier, index));
        EXPECT_TRUE(lost.empty()) << lost.size() << " gains lost, the first " << lost.front();
        EXPECT_EQ(stored.size(), size_t(2 * kTracksPerRound * (round + 1)));
        EXPECT_EQ(testsupport::fileMode(file) & 07777, 0600u);
    }
}

// A gains file that is a symbolic link (kept in a synced folder) stays one,
// whether the file it leads to is there or not yet: what was kept there is
// read through the link, the new measurement is written to that file, and its
// lock lies beside it, where the settings and the store put theirs.
TEST(KXTrackGainFile, ASymbolicLinkStaysALink) {
    const std::string synced = testsupport::makeTempDir("synced");
    const std::string data = testsupport::makeTempDir("data");
    const struct {
        const char* what;
        bool targetThere;
    } cases[] = {{"a link to a file", true}, {"a link to a missing file", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string target = synced + "/" + (c.targetThere ? "there" : "missing") + ".json";
        const std::string link = data + "/" + (c.targetThere ? "there" : "missing") + "-TrackGains.json";
        ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
        const std::optional<double> earlierFactor = c.targetThere ? std::optional<double>(factorOf(1)) : std::nullopt;
        if (c.targetThere) {
            Music::TrackGainCache earlier;
            earlier.keep(trackOf("earlier", 0, 0), versionOf(0, 0), factorOf(1));
            testsupport::writeFile(target, earlier.text());
        }

        const auto gains = KXTrackGainFile::open(link);
        EXPECT_EQ(gains->find(trackOf("earlier", 0, 0), versionOf(0, 0)), earlierFactor);
        gains->keep(trackOf("new", 0, 0), versionOf(0, 0), factorOf(2));

        struct stat seen {};
        ASSERT_EQ(::lstat(link.c_str(), &seen), 0);
        EXPECT_TRUE(S_ISLNK(seen.st_mode)) << "the link was replaced by a file";
        const Music::TrackGainCache stored(testsupport::readFile(target));
        EXPECT_EQ(stored.find(trackOf("new", 0, 0), versionOf(0, 0)), factorOf(2));
        EXPECT_EQ(stored.find(trackOf("earlier", 0, 0), versionOf(0, 0)), earlierFactor);
        EXPECT_EQ(testsupport::fileMode(target) & 07777, 0600u);
        EXPECT_TRUE(std::filesystem::exists(target + ".lock"));
        EXPECT_FALSE(std::filesystem::exists(link + ".lock"));
    }
}

}  // namespace
