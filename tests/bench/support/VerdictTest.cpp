// Each benchmark, run at its smallest size, prints its ratios to the
// reference and ends with status 0; run with the result broken on purpose
// (--broken-on-purpose: our output emptied, or zeros of the same length;
// counts of none) it prints no ratio and ends non-zero.

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "tests/support/ToolRun.h"

namespace {

struct BenchCase {
    const char* program;
    std::vector<std::string> smallest;  // the arguments of its smallest run
    const char* breakage;               // the word after --broken-on-purpose
};

// GoogleTest calls this to show the parameter of a failing test; it is found because it stands in
// the same namespace as BenchCase. Without it the struct would be printed as raw bytes.
std::ostream& operator<<(std::ostream& out, const BenchCase& c) {
    return out << c.program << " broken: " << c.breakage;
}

// An entry costs two runs of its program, one right and one broken. Entries that share program and
// arguments differ in the breakage alone. Tests are numbered by position here, so an entry put in
// the middle renumbers those after it.
const BenchCase kBenches[] = {
    {"sbc_encoder_benchmark", {"--seconds", "2"}, "nothing"},
    {"sbc_encoder_benchmark", {"--seconds", "2"}, "zeros"},
    {"track_reader_benchmark", {"--minutes", "1", "--runs", "1"}, "zeros"},
    {"track_reader_benchmark", {"--minutes", "1", "--runs", "1"}, "nothing"},
    {"library_scan_bench", {"1", "--playlists", "4"}, "zeros"},
    {"playlist_load_bench", {"1", "--short", "50", "--long", "200"}, "zeros"},
    {"webdav_upload_bench", {"--mib", "1"}, "zeros"},
    {"webdav_upload_bench", {"--mib", "1"}, "nothing"},
    {"music_sync_bench", {"--tracks", "1", "--gtest_filter=*FirstSync*"}, "zeros"},
    {"messenger_bench", {"--frames", "2000"}, "nothing"},
    {"config_bench", {"--operations", "100"}, "nothing"},
    {"config_bench", {"--operations", "100"}, "zeros"},
    {"scrub_bench", {"--largest", "102400"}, "nothing"},
    {"scrub_bench", {"--largest", "102400"}, "zeros"},
    {"propfind_bench", {"--entries", "100"}, "zeros"},
    {"site_bench", {"--calls", "40", "--gtest_filter=*CallsPerSecond*"}, "nothing"},
    {"site_bench", {"--calls", "40", "--gtest_filter=*CallsPerSecond*"}, "zeros"},
    {"list_view_bench", {"--rows", "200", "--rounds", "1"}, "nothing"},
    {"list_view_bench", {"--rows", "200", "--rounds", "1"}, "zeros"},
    {"music_playlist_screens_bench", {"--songs", "200", "--playlists", "40", "--rounds", "1"}, "nothing"},
    {"webwindow_bench", {"--rounds", "1", "--round-trips", "50"}, "nothing"},
    {"webwindow_bench", {"--rounds", "1", "--round-trips", "50"}, "zeros"},
    {"music_screen_bench", {"--tracks", "1", "--rounds", "1"}, "zeros"},
    {"music_sync_bench", {"--tracks", "1", "--gtest_filter=*ContextRoad*"}, "zeros"},
    {"music_sync_bench", {"--tracks", "1", "--replaygain", "--gtest_filter=*FirstSync*"}, "zeros"},
    {"music_cache_bench", {"--playlists", "10"}, "zeros"},
    {"music_cache_bench", {"--playlists", "10"}, "nothing"},
    {"music_planning_bench", {"1", "--playlists", "40"}, "zeros"},
    {"artwork_bench", {"--rows", "5", "--gtest_filter=*ThumbnailsForPlaylistRows*"}, "zeros"},
    {"artwork_bench", {"--rows", "5", "--gtest_filter=*ThumbnailsForPlaylistRows*"}, "nothing"},
    {"crash_benchmark", {"--runs", "1"}, "zeros"},
    {"crash_benchmark", {"--runs", "1"}, "nothing"},
};

// The lines of OUT that print a ratio: the word, then a figure with decimals.
std::vector<std::string> ratioLines(const std::string& out) {
    // The word and the figure must share a line, since the part between them cannot cross a line
    // end. "ratio 1.25" counts and "ratio 2" does not. That part is greedy, so "ratio 1.25 then
    // 0.98" is one match that runs to the last figure.
    static const std::regex ratio(R"([Rr]atio[^\n]*\b\d+\.\d+)");
    std::vector<std::string> lines;
    for (auto it = std::sregex_iterator(out.begin(), out.end(), ratio); it != std::sregex_iterator(); ++it)
        lines.push_back(it->str());
    return lines;
}

class BenchVerdict : public ::testing::TestWithParam<BenchCase> {};

TEST_P(BenchVerdict, PrintsRatiosOnlyForARightResult) {
    const BenchCase& bench = GetParam();
    const testsupport::ToolRun right = testsupport::runTool(bench.program, bench.smallest);
    // The checks are EXPECT, not ASSERT, so the broken run below still takes place when the right
    // one fails.
    EXPECT_EQ(right.status, 0) << right.out << right.err;
    EXPECT_FALSE(ratioLines(right.out).empty()) << right.out << right.err;

    std::vector<std::string> broken = bench.smallest;
    // The words go after the smallest arguments, so both runs do the same work: "--mib 1" becomes
    // "--mib 1 --broken-on-purpose zeros".
    broken.insert(broken.end(), {"--broken-on-purpose", bench.breakage});
    const testsupport::ToolRun wrong = testsupport::runTool(bench.program, broken);
    EXPECT_NE(wrong.status, 0) << wrong.out << wrong.err;
    // The program has to notice the broken result and end by itself; dying from a signal does not
    // count as noticing.
    EXPECT_EQ(wrong.signal, 0) << wrong.out << wrong.err;
    // Comparing with an empty list, instead of asking empty(), makes a failure show the ratio
    // lines that were printed.
    EXPECT_EQ(ratioLines(wrong.out), std::vector<std::string>{}) << wrong.out << wrong.err;
}

INSTANTIATE_TEST_SUITE_P(EveryBench, BenchVerdict, ::testing::ValuesIn(kBenches));

}  // namespace
