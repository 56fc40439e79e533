// The main music screen while the engine puts 100 tracks on the watch: how
// busy its main thread is and how long the main loop stalls, from the ticks
// of the playlists' check boxes to the transfer's end; beside the same
// transfer by `watch-music sync` for the wall time. Both onto an empty watch,
// the real WebDAV server (Apache behind stunnel, TLS with the pre-shared key)
// and the web API stand-in booking the storage, the tracks (10 playlists of
// 10 MP3 files of three minutes, made by ffmpeg in the run) read once before
// either is timed, so that the page cache is warm for both.
//
// The screen's side runs in a child process of its own (its peak memory is
// its own): a music context signed in at the stand-in, the playlists as M3U
// files of its music folder, the main screen (KXMusicViewController) open in
// a window of the GTK back end (the headless one without a display, or with
// --headless), the playlists ticked by clicks on their rows' check boxes (a
// row out of sight scrolled into it first), and a probe of the main loop
// (bench/support/MainLoopProbe.h): a beat every millisecond at the priority
// of input events, the longest gap between two beats being the longest
// stall, and the main thread's processor time per second. With --stand-in the screen is replaced by what it drives,
// the playlists loader's follower, with the playlists list shown from each of
// its results.
//
// Prints: each side's wall time, the tool's and the screen's own sync time,
// the ratio tool / screen (goal: at least 0.95), the main loop's busy time
// per second (mean, busiest, each second), its longest stall (goal: none over
// 50 ms) and how many over 16 and 50 ms, and each side's peak memory.
//
//   dbus-run-session -- xvfb-run -a -s "-screen 0 1280x1024x24" build/bin/music_screen_bench
//       [--tracks N] [--headless] [--stand-in]                 (N from 1 to 1000, 100 by default)
//
// It starts its peers itself in a network namespace of its own (loopback
// only), so it is run by hand; CI runs it with two tracks, only to see it end.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bench/engine/SyncRig.h"
#include "bench/music_screen_bench/ScreenSide.h"
#include "bench/support/ChildRun.h"
#include "bench/support/CommandLine.h"
#include "tests/common/ClientCommon/Music/Engine/WatchFolder.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/dav/DavServer.h"
#include "tests/support/netns/OwnNetwork.h"
#include "tests/support/site/SiteStandIn.h"

namespace {

using syncrig::Clock;
using syncrig::seconds;

size_t trackCount = 100;
constexpr size_t kPlaylists = 10;
constexpr double kTrackSeconds = 180;

size_t tracksEach() { return (trackCount + kPlaylists - 1) / kPlaylists; }

std::string trackName(size_t i) {
    char name[32];
    std::snprintf(name, sizeof name, "track%03zu.mp3", i);
    return name;
}

// The benchmark's playlists "Bench N", each of its tracks in TRACKS.
std::vector<syncrig::Playlist> playlists(const std::string& tracks) {
    std::vector<syncrig::Playlist> all;
    for (size_t p = 0; p * tracksEach() < trackCount; ++p) {
        syncrig::Playlist playlist{"Bench " + std::to_string(p + 1), "", {}};
        for (size_t i = p * tracksEach(); i < std::min(trackCount, (p + 1) * tracksEach()); ++i)
            playlist.files.push_back(tracks + "/" + trackName(i));
        all.push_back(std::move(playlist));
    }
    return all;
}

// The same playlists as M3U files "Bench N.m3u" in MUSIC.
void writePlaylistFiles(const std::string& music, const std::vector<syncrig::Playlist>& all) {
    for (const auto& playlist : all) {
        std::string text = "#EXTM3U\n";
        for (const auto& file : playlist.files) text += file + "\n";
        testsupport::writeFile(music + "/" + playlist.name + ".m3u", text);
    }
}

// Whether the watch holds exactly the benchmark's playlists with all their tracks.
bool watchHoldsAll(const testsupport::dav::DavServer& server) {
    const auto state = enginetest::readWatch(server);
    size_t tracks = 0;
    for (const auto& [id, playlist] : state.playlists) tracks += enginetest::trackPaths(playlist).size();
    return state.playlists.size() == playlists("").size() && tracks == trackCount;
}

// The tool's own line on its sync ("sync done in N s") in REPORT; its seconds, or 0.
double toolSyncSeconds(const std::string& report) {
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("sync done in ", 0) == 0) return std::strtod(line.c_str() + 13, nullptr);
    return 0;
}

std::string perSecond(const benchsupport::MainLoopFigures& loop) {
    std::string list;
    char figure[16];
    for (int i = 0; i < loop.wholeSeconds; ++i) {
        std::snprintf(figure, sizeof figure, "%s%.0f", i ? " " : "", loop.busyMsPerSecond[i]);
        list += figure;
    }
    return list;
}

class MusicScreenBench : public ::testing::Test {
protected:
    void SetUp() override {
        // The screen's process is forked first, while this one has a single thread.
        screenSide = std::make_unique<benchsupport::ChildForLater<screenbench::ScreenFigures>>(
            [](const std::string& input) { return screenbench::runScreenSide(screenbench::decode(input)); });
        std::string why;
        ASSERT_TRUE(testsupport::netns::inOwnNetwork(&why)) << why;
        server = testsupport::dav::DavServer::start(&why);
        if (!server) GTEST_SKIP() << why;
        ASSERT_TRUE(syncrig::startSite(site, &why)) << why;
        const auto begin = Clock::now();
        std::vector<std::string> names;
        for (size_t i = 0; i < trackCount; ++i) names.push_back(trackName(i));
        ASSERT_TRUE(syncrig::makeTones(tracks, names, kTrackSeconds)) << "ffmpeg could not make the tracks";
        std::printf("\n%zu tracks of %.0f s made in %.1f s\n", trackCount, kTrackSeconds, seconds(begin));
    }

    std::unique_ptr<benchsupport::ChildForLater<screenbench::ScreenFigures>> screenSide;
    std::unique_ptr<testsupport::dav::DavServer> server;
    testsupport::site::SiteStandIn site;
    const std::string tracks = testsupport::makeTempDir("tracks");
    const std::string work = testsupport::makeTempDir("work");
};

TEST_F(MusicScreenBench, TransferUnderTheMainScreenBesideTheTool) {
    const auto all = playlists(tracks);
    const std::string tokenFile = syncrig::writeTokenFile(work);
    const auto toolCommand = syncrig::syncCommand(*server, site, tokenFile, all);
    const std::string errors = work + "/stderr.txt";

    // Every track read once, then the tool timed onto an empty watch.
    ASSERT_EQ(syncrig::finish(syncrig::start(toolCommand, work + "/warm.txt", errors)).status, 0)
        << testsupport::readFile(work + "/warm.txt") << testsupport::readFile(errors);
    enginetest::removeBelow(*server, "/personal");
    const auto toolBegin = Clock::now();
    const syncrig::Finished tool = syncrig::finish(syncrig::start(toolCommand, work + "/tool.txt", errors));
    const double toolSeconds = seconds(toolBegin);
    const std::string toolReport = testsupport::readFile(work + "/tool.txt");
    ASSERT_EQ(tool.status, 0) << toolReport << testsupport::readFile(errors);
    ASSERT_TRUE(watchHoldsAll(*server)) << "the tool left the watch without every track";

    // The screen's side onto an empty watch again, in a child of its own.
    enginetest::removeBelow(*server, "/personal");
    screenbench::ScreenSetUp setUp;
    setUp.music = testsupport::makeTempDir("music");
    writePlaylistFiles(setUp.music, all);
    for (const auto& playlist : all) setUp.playlistNames.push_back(playlist.name);
    setUp.davURL = server->httpsURL();
    setUp.pskHex = server->pskHex();
    setUp.sitePort = site.port();
    setUp.siteCA = site.caFile();
    setUp.headless = benchsupport::hasOption("--headless");
    setUp.standIn = benchsupport::hasOption("--stand-in");
    setUp.transferLimitSeconds = static_cast<int>(120 + 10 * trackCount);
    std::fflush(stdout);
    const auto [screen, screenKiB] = screenSide->run(screenbench::encode(setUp));
    ASSERT_TRUE(screen.ok) << "the screen's side failed: " << screen.why;
    ASSERT_TRUE(watchHoldsAll(*server)) << "the screen left the watch without every track";

    const auto& loop = screen.loop;
    std::printf("\nfirst transfer of %zu tracks in %zu playlists onto an empty watch\n", trackCount, all.size());
    std::printf("  watch-music sync:  %7.2f s from start to end (its sync alone %.1f s), peak memory %ld KiB\n",
                toolSeconds, toolSyncSeconds(toolReport), tool.maxResidentKiB);
    std::printf("  %s (%s back end):  %7.2f s from the ticks to the transfer's end (its sync alone %.1f s), "
                "peak memory %ld KiB\n",
                screen.standIn ? "the loader's follower with the playlists list" : "the main screen",
                screen.gtk ? "GTK" : "headless", screen.tickToEndSeconds, screen.syncSeconds, screenKiB);
    std::printf("    (%zu playlists ticked by a click on their row's check box, %zu out of sight by its action)\n",
                screen.clicked, all.size() - screen.clicked);
    std::printf("  ratio tool / screen: %.2f  (goal >= 0.95); their syncs alone: %.2f\n",
                toolSeconds / screen.tickToEndSeconds, toolSyncSeconds(toolReport) / screen.syncSeconds);
    std::printf("  main thread busy: %.0f ms/s on average, %.0f ms in its busiest second (%.2f s of processor "
                "time in %.2f s)\n",
                loop.meanBusyMsPerSecond(), loop.busiestSecondMs(), loop.busySeconds, loop.seconds);
    std::printf("    each second (ms): %s\n", perSecond(loop).c_str());
    std::printf("    (the probe alone, a second before the ticks: %.0f ms/s busy, longest gap %.1f ms)\n",
                screen.idleBusyMsPerSecond, screen.idleLongestStallMs);
    std::printf("  main loop: longest stall %.1f ms at %.2f s after the ticks (goal <= 50 ms); %ld stalls over 16 ms,"
                " %ld over 50 ms; %ld beats\n",
                loop.longestStallMs, loop.longestStallAt, loop.stallsOver16Ms, loop.stallsOver50Ms, loop.beats);
    std::printf("  peak memory screen / tool: %.2f\n\n",
                tool.maxResidentKiB ? static_cast<double>(screenKiB) / tool.maxResidentKiB : 0.0);
}

}  // namespace

// Reads --tracks N, leaves the rest to the test runner (its main sets up the sandbox).
[[maybe_unused]] static const bool argumentsRead = [] {
    if (const auto n = benchsupport::optionValue("--tracks"))
        trackCount = std::clamp<size_t>(std::strtoul(n->c_str(), nullptr, 10), 1, 1000);
    return true;
}();
