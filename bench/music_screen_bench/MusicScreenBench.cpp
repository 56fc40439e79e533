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
// Each round also runs `music-library sync` of the same playlists (the music
// context's road without a window, from M3U files of a music folder of its
// own) onto an empty watch, for the processor time the work itself takes:
// each program's processor time (every thread) from its sync's start to its
// end, music-library's over the window's (goal: at least 0.91, the window at
// most 1.1 times).
//
// Before any ratio the watch is checked: the tool's watch holds each
// playlist with each track, and music-library's and the screen's watches
// hold the same playlists with the same track files as the tool's, each of
// the same size and hash of its bytes (read back from the WebDAV server's
// disk through the playlists on the watch); a wrong watch prints no ratio and the run fails.
//
// Prints, each round once all are done: each side's wall time, processor
// time (every thread: the tool's whole run, the screen's from the ticks to
// the end) and threads that ran, the tool's and the screen's own sync time,
// the ratio tool / screen (goal: at least 0.95) in wall time and on one core
// (processor time; the tool's includes its sign-in and scan, which the
// screen did before the ticks), the syncs' processor times and their ratio
// music-library / screen (also less the probe's own beats), the main loop's
// busy time per second (mean, busiest, each second), its longest stall
// (goal: none over 50 ms) and how many over 16 and 50 ms, and each side's
// peak memory.
//
//   dbus-run-session -- xvfb-run -a -s "-screen 0 1280x1024x24" build/bin/music_screen_bench
//       [--tracks N] [--rounds R] [--headless] [--stand-in]
// (N from 1 to 1000, 100 by default; R rounds of both sides one after the
// other, 3 by default, each printed, then the median ratio and the worst
// figures of the main loop)
//
// It starts its peers itself in a network namespace of its own (loopback
// only), so it is run by hand; CI runs it with two tracks, only to see it end.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <tuple>
#include <string>
#include <thread>
#include <vector>

#include "bench/engine/SyncRig.h"
#include "bench/music_screen_bench/ScreenSide.h"
#include "bench/support/ChildRun.h"
#include "bench/support/CommandLine.h"
#include "bench/support/ProcessMemory.h"
#include "bench/support/Rounds.h"
#include "bench/support/Verdict.h"
#include "tests/common/ClientCommon/Music/Engine/WatchFolder.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/dav/DavServer.h"
#include "tests/support/netns/OwnNetwork.h"
#include "tests/support/site/SiteStandIn.h"

namespace {

using benchsupport::median;

using syncrig::Clock;
using syncrig::seconds;

size_t trackCount = 100;
size_t roundCount = 3;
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

// The watch's track files, by playlist name, each playlist's in its order:
// each file's size and hash (a file missing: none), its bytes spoiled first
// when SPOIL (the benchmark's test breaking our side on purpose). Only the
// benchmark's playlists are named; any other playlist on the watch counts
// under its index. The files' bytes are let go before it answers, so that
// this process, whose memory the programs it starts next share until they
// run, keeps no watch's worth of tracks.
using WatchTracks = std::map<std::string, std::vector<std::string>>;

WatchTracks watchTracks(const testsupport::dav::DavServer& server, bool spoil = false) {
    auto watch = enginetest::readWatch(server);
    WatchTracks tracks;
    size_t found = 0;
    for (const auto& playlist : playlists("")) {
        const auto onWatch = watch.byName(playlist.name);
        if (!onWatch) continue;
        ++found;
        auto& files = tracks[playlist.name];
        for (const auto& path : enginetest::trackPaths(onWatch)) {
            const auto file = watch.files.find(enginetest::relativeToPersonal(path));
            if (file == watch.files.end()) {
                files.emplace_back();
                continue;
            }
            if (spoil) benchsupport::spoil(file->second);
            files.push_back(file->second.empty() ? std::string()
                                                 : std::to_string(file->second.size()) + " bytes, hash " +
                                                       std::to_string(std::hash<std::string>()(file->second)));
        }
    }
    for (size_t other = found; other < watch.playlists.size(); ++other) tracks["other " + std::to_string(other)];
    return tracks;
}

// Whether TRACKS hold exactly the benchmark's playlists with all their tracks, none empty.
bool holdsAll(const WatchTracks& tracks) {
    size_t count = 0;
    for (const auto& [name, files] : tracks)
        for (const auto& file : files) count += !file.empty();
    return tracks.size() == playlists("").size() && count == trackCount;
}

// The tool's own line on its sync ("sync done in N s") in REPORT; its seconds, or 0.
double toolSyncSeconds(const std::string& report) {
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("sync done in ", 0) == 0) return std::strtod(line.c_str() + 13, nullptr);
    return 0;
}

// `music-library sync` of the benchmark's playlists: its own sync's wall and
// processor time (the latter read from /proc when it says that its sync
// began and ended), its peak memory and its exit status.
struct LibraryRun {
    double syncSeconds = 0, syncProcessorSeconds = 0;
    long kiB = 0;
    int status = -1;
};

LibraryRun runLibrary(const std::vector<std::string>& command, const std::string& report, const std::string& errors) {
    LibraryRun run;
    const pid_t pid = syncrig::start(command, report, errors);
    if (pid <= 0) return run;
    benchsupport::MemoryWatch memory(pid, true);  // the program's own (syncrig::finish())
    double atStart = -1, atEnd = -1;
    syncrig::Finished done;
    while (!syncrig::ended(pid, done)) {
        if (atEnd < 0) {
            const std::string text = testsupport::readFile(report);
            const auto began = text.find("\nsyncing: ");
            if (began != std::string::npos && atStart < 0) atStart = syncrig::processorSeconds(pid);
            if (began != std::string::npos && text.find("\nsync ", began) != std::string::npos)
                atEnd = syncrig::processorSeconds(pid);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    run.status = done.status;
    run.kiB = memory.peakKiB(done.maxResidentKiB);
    run.syncSeconds = toolSyncSeconds(testsupport::readFile(report));
    if (atStart >= 0 && atEnd >= atStart) run.syncProcessorSeconds = atEnd - atStart;
    return run;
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
        // The screen's processes (one a round) are forked first, while this one has a single thread.
        for (size_t i = 0; i < roundCount; ++i)
            screenSides.push_back(std::make_unique<benchsupport::ChildForLater<screenbench::ScreenFigures>>(
                [](const std::string& input) { return screenbench::runScreenSide(screenbench::decode(input)); }));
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

    std::vector<std::unique_ptr<benchsupport::ChildForLater<screenbench::ScreenFigures>>> screenSides;
    std::unique_ptr<testsupport::dav::DavServer> server;
    testsupport::site::SiteStandIn site;
    const std::string tracks = testsupport::makeTempDir("tracks");
    const std::string work = testsupport::makeTempDir("work");
};

// One round's figures of both sides.
struct Round {
    double toolSeconds = 0, toolSyncSeconds = 0, toolProcessorSeconds = 0;
    long toolKiB = 0, toolThreads = 0;
    LibraryRun library;
    screenbench::ScreenFigures screen;
    long screenKiB = 0;
    double ratio() const { return benchsupport::ratioOf(toolSeconds, screen.tickToEndSeconds); }
    double oneCoreRatio() const {
        return benchsupport::ratioOf(toolProcessorSeconds, screen.tickToEndProcessorSeconds);
    }
    double syncRatio() const { return benchsupport::ratioOf(toolSyncSeconds, screen.syncSeconds); }
    double processorRatio() const {
        return benchsupport::ratioOf(library.syncProcessorSeconds, screen.syncProcessorSeconds);
    }
    // The probe's beats are the benchmark's, not the screen's: their cost
    // alone (measured before the ticks) taken off the screen's figure.
    double probeSeconds() const { return screen.idleBusyMsPerSecond / 1000 * screen.syncSeconds; }
    double processorRatioLessProbe() const {
        return benchsupport::ratioOf(library.syncProcessorSeconds, screen.syncProcessorSeconds - probeSeconds());
    }
};

void printRound(benchsupport::Verdict& verdict, size_t index, const Round& r, size_t playlistCount) {
    const auto& screen = r.screen;
    const auto& loop = screen.loop;
    std::printf("round %zu\n", index + 1);
    std::printf(
        "  watch-music sync:  %7.2f s from start to end (its sync alone %.1f s), %.2f s of processor time "
        "(every thread), %ld threads, peak memory %ld KiB\n",
        r.toolSeconds, r.toolSyncSeconds, r.toolProcessorSeconds, r.toolThreads, r.toolKiB);
    std::printf(
        "  %s (%s back end):  %7.2f s from the ticks to the transfer's end (its sync alone %.1f s), "
        "%.2f s of processor time (every thread), %ld threads, peak memory %ld KiB\n",
        screen.standIn ? "the loader's follower with the playlists list" : "the main screen",
        screen.gtk ? "GTK" : "headless", screen.tickToEndSeconds, screen.syncSeconds, screen.tickToEndProcessorSeconds,
        screen.threads, r.screenKiB);
    std::printf("    (%zu playlists ticked by a click on their row's check box, %zu by its action; %d sync runs)\n",
                screen.clicked, playlistCount - screen.clicked, screen.syncRuns);
    verdict.ratio(
        "  ratio tool / screen: %.2f  (goal >= 0.95), on one core (processor time) %.2f; their syncs alone: %.2f\n",
        r.ratio(), r.oneCoreRatio(), r.syncRatio());
    std::printf("  music-library sync: its sync %.1f s, %.2f s of processor time; peak memory %ld KiB\n",
                r.library.syncSeconds, r.library.syncProcessorSeconds, r.library.kiB);
    std::printf("  the screen's sync: %.2f s of processor time\n", screen.syncProcessorSeconds);
    verdict.ratio(
        "  syncs' processor time, ratio music-library / screen %.2f (goal >= 0.91), %.2f less the probe's own beats "
        "(%.2f s)\n",
        r.processorRatio(), r.processorRatioLessProbe(), r.probeSeconds());
    std::printf(
        "  main thread busy: %.0f ms/s on average, %.0f ms in its busiest second (%.2f s of processor "
        "time in %.2f s)\n",
        loop.meanBusyMsPerSecond(), loop.busiestSecondMs(), loop.busySeconds, loop.seconds);
    std::printf("    each second (ms): %s\n", perSecond(loop).c_str());
    std::printf("    (the probe alone, a second before the ticks: %.0f ms/s busy, longest gap %.1f ms)\n",
                screen.idleBusyMsPerSecond, screen.idleLongestStallMs);
    std::printf(
        "  main loop: longest stall %.1f ms at %.2f s after the ticks (goal <= 50 ms); %ld stalls over 16 ms,"
        " %ld over 50 ms; %ld beats\n",
        loop.longestStallMs, loop.longestStallAt, loop.stallsOver16Ms, loop.stallsOver50Ms, loop.beats);
    std::fflush(stdout);
}

void printSummary(benchsupport::Verdict& verdict, const std::vector<Round>& rounds) {
    std::vector<double> ratios, oneCoreRatios, syncRatios, processorRatios, processorRatiosLessProbe;
    double stall = 0, busiest = 0, busy = 0;
    long over50 = 0, toolKiB = 0, screenKiB = 0, libraryKiB = 0;
    for (const auto& r : rounds) {
        ratios.push_back(r.ratio());
        oneCoreRatios.push_back(r.oneCoreRatio());
        syncRatios.push_back(r.syncRatio());
        processorRatios.push_back(r.processorRatio());
        processorRatiosLessProbe.push_back(r.processorRatioLessProbe());
        libraryKiB = std::max(libraryKiB, r.library.kiB);
        stall = std::max(stall, r.screen.loop.longestStallMs);
        busiest = std::max(busiest, r.screen.loop.busiestSecondMs());
        busy += r.screen.loop.meanBusyMsPerSecond() / rounds.size();
        over50 += r.screen.loop.stallsOver50Ms;
        toolKiB = std::max(toolKiB, r.toolKiB);
        screenKiB = std::max(screenKiB, r.screenKiB);
    }
    verdict.ratio(
        "\n%zu rounds: ratio tool / screen %.2f (median; goal >= 0.95), on one core (processor time) %.2f, their "
        "syncs alone %.2f (median)\n",
        rounds.size(), median(ratios), median(oneCoreRatios), median(syncRatios));
    verdict.ratio(
        "  syncs' processor time, ratio music-library / screen %.2f (median; goal >= 0.91), %.2f less the probe's "
        "own beats\n",
        median(processorRatios), median(processorRatiosLessProbe));
    std::printf(
        "  main thread busy %.0f ms/s on average, %.0f ms in the busiest second; longest stall %.1f ms "
        "(goal <= 50 ms), %ld over 50 ms\n",
        busy, busiest, stall, over50);
    std::printf("  peak memory: screen %ld KiB, tool %ld KiB (screen / tool %.2f), music-library %ld KiB\n\n",
                screenKiB, toolKiB, toolKiB ? static_cast<double>(screenKiB) / toolKiB : 0.0, libraryKiB);
}

TEST_F(MusicScreenBench, TransferUnderTheMainScreenBesideTheTool) {
    const auto all = playlists(tracks);
    const std::string tokenFile = syncrig::writeTokenFile(work);
    const auto toolCommand = syncrig::syncCommand(*server, site, tokenFile, all);
    const std::string errors = work + "/stderr.txt";

    // music-library's own music folder, and the watch's key in a file of its own.
    const std::string libraryMusic = testsupport::makeTempDir("library-music");
    writePlaylistFiles(libraryMusic, all);
    std::vector<std::string> names;
    for (const auto& playlist : all) names.push_back(playlist.name);
    const std::string keyFile = work + "/watch.key";
    testsupport::writeFile(keyFile, server->pskHex() + "\n");
    ::chmod(keyFile.c_str(), 0600);
    const auto libraryCommand = syncrig::librarySyncCommand(*server, site, tokenFile, libraryMusic, keyFile, names);

    // Every track read once before anything is timed.
    ASSERT_EQ(syncrig::finish(syncrig::start(toolCommand, work + "/warm.txt", errors)).status, 0)
        << testsupport::readFile(work + "/warm.txt") << testsupport::readFile(errors);
    std::printf("\nfirst transfer of %zu tracks in %zu playlists onto an empty watch, %zu rounds\n", trackCount,
                all.size(), screenSides.size());
    std::vector<Round> rounds;
    benchsupport::Verdict verdict;
    for (size_t i = 0; i < screenSides.size(); ++i) {
        Round round;
        // The tool onto an empty watch. A program started by platform::Process
        // (a fork, then the exec) shares this process's memory until it runs,
        // so its peak counts this process's too: the peak is first brought
        // down to what this process holds now (reading the watch's files for
        // the check raised it).
        enginetest::removeBelow(*server, "/personal");
        benchsupport::resetPeakMemory();
        const auto toolBegin = Clock::now();
        const double toolProcessor = benchsupport::childrenProcessorSeconds();
        const syncrig::Finished tool = syncrig::finish(syncrig::start(toolCommand, work + "/tool.txt", errors));
        round.toolSeconds = seconds(toolBegin);
        round.toolProcessorSeconds = benchsupport::childrenProcessorSeconds() - toolProcessor;
        const std::string toolReport = testsupport::readFile(work + "/tool.txt");
        ASSERT_EQ(tool.status, 0) << toolReport << testsupport::readFile(errors);
        // The tool's watch is the reference the others' are held to.
        const WatchTracks reference = watchTracks(*server);
        verdict.check(holdsAll(reference), "the tool left every track on the watch");
        round.toolSyncSeconds = toolSyncSeconds(toolReport);
        round.toolKiB = tool.wholePeakKiB;
        round.toolThreads = tool.mostThreads;

        // music-library onto an empty watch again (the peak brought down as for the tool).
        enginetest::removeBelow(*server, "/personal");
        benchsupport::resetPeakMemory();
        round.library = runLibrary(libraryCommand, work + "/library.txt", errors);
        ASSERT_EQ(round.library.status, 0)
            << testsupport::readFile(work + "/library.txt") << testsupport::readFile(errors);
        verdict.check(watchTracks(*server) == reference,
                      "music-library left the tool's playlists on the watch, each track file the same");

        // The screen onto an empty watch again, in a child of its own.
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
        std::tie(round.screen, round.screenKiB) = screenSides[i]->run(screenbench::encode(setUp));
        ASSERT_TRUE(round.screen.ok) << "the screen's side failed: " << round.screen.why;
        // What the screen put on the watch, spoiled when the benchmark's test breaks our side on purpose.
        const WatchTracks screenWatch = watchTracks(*server, true);
        verdict.check(screenWatch == reference,
                      "the screen left the tool's playlists on the watch, each track file the same");
        rounds.push_back(round);
    }
    for (size_t i = 0; i < rounds.size(); ++i) printRound(verdict, i, rounds[i], all.size());
    printSummary(verdict, rounds);
    EXPECT_EQ(verdict.exitStatus(), 0) << "the watch is wrong: no ratio printed";
}

}  // namespace

// Reads --tracks N and --rounds N, leaves the rest to the test runner (its main sets up the sandbox).
[[maybe_unused]] static const bool argumentsRead = [] {
    if (const auto n = benchsupport::optionValue("--tracks"))
        trackCount = std::clamp<size_t>(std::strtoul(n->c_str(), nullptr, 10), 1, 1000);
    if (const auto n = benchsupport::optionValue("--rounds"))
        roundCount = std::clamp<size_t>(std::strtoul(n->c_str(), nullptr, 10), 1, 20);
    return true;
}();
