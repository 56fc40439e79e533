// A whole first sync of 100 tracks (10 playlists of 10 MP3 files of about
// three minutes, made by ffmpeg in the run) by `watch-music sync` over TLS 1.2
// with the pre-shared key to the real WebDAV server (Apache behind stunnel),
// with its storage booked at the web API stand-in; side by side in one run
// with the plain pipeline doing the same work one track at a time: ffmpeg
// decoding the MP3 to PCM, libsbc's sbcenc encoding that to SBC, then
// `curl --upload-file` of the SBC file over plain HTTP to the same Apache.
//
// sbcenc stops at its first short read, so it cannot read a pipe: the
// reference decodes into a file of the temporary folder and encodes that.
// The reference starts three programs a track where ours starts one process
// for all: it is also printed with one start-up of each program, its time
// less the start-ups of the others (each program's start-up measured on
// almost no work: 10 ms of silence), with the ratios against both.
// Processor time counts every thread and child of each side; the threads
// printed are the most each side ran at once (the reference: its largest
// program).
//
// Before any ratio the result is checked: every track of ours is on the
// watch, and it decodes through libsbc as the reference's upload of the same
// track does (the same length; its signal-to-noise ratio against the
// reference's decode at least 30 dB); with ReplayGain the reference's decode
// is scaled by the gain the tools kept for the track (KXTrackGainFile) for
// that comparison, and the track's level on the watch must differ from the
// reference's by that gain within 0.5 dB, so the gain was applied. A wrong
// watch prints no ratio and fails.
// Besides the time of those steps one after the other it prints the time a
// perfect three-stage pipe would take (decoding, encoding and uploading all
// overlapped: the slowest of the three steps' totals), and the ratio against
// both.
//
// Five rounds, the reference and ours taking turns; each of our rounds is a
// first sync again (the watch's music folder emptied and the kept gains
// removed before it). Prints the median of each figure with its least and
// most: our throughput over the reference's (goal: at least 1.0), tracks per
// second, requests per track (from Apache's access log), peak memory whole
// (ours: the tool's; the reference: the largest of its programs; resident set
// and the memory files it holds, benchsupport::MemoryWatch) and our most
// open descriptors; then the second, unchanged sync's requests and time. The
// program runs in a network namespace of its own, so nothing it starts
// reaches beyond loopback.
//
//   build/bin/music_sync_bench [--tracks N] [--replaygain]   (N from 1 to 1000, 100 by default)
//
// A second benchmark puts the same playlists, as M3U files in a music folder,
// on the watch through the music context: `music-library sync` (the music
// window's road: sign-in, scan, plan, sync manager) against `watch-music
// sync` (the engine's road) of the same tracks onto an empty watch, five
// rounds taking turns, and prints the ratio of their times (goal: at least
// 0.95) and of their processor times (every thread and child: the work on
// one core), both roads' threads and peak memories, medians with their
// spread. The reference's uploads of the tracks are made once first (not
// timed), and every watch of either road is checked against them as above
// before the ratio:
//
//   build/bin/music_sync_bench --gtest_filter='*ContextRoad*' [--tracks N]
//
// With --replaygain our syncs measure and apply ReplayGain (the reference
// stays as it is), every measured sync starting with no kept gains (so each
// is a first pass), and a third sync after one track changed shows how many
// tracks each sync measured (from the kept gains, KXTrackGainFile).

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <json/json.h>

#include "bench/engine/SyncRig.h"
#include "bench/support/CommandLine.h"
#include "bench/support/Rounds.h"
#include "bench/support/Verdict.h"
#include "tests/common/CoreSBC/src/SbcTestSignals.h"
#include "tests/common/ClientCommon/Music/Engine/WatchFolder.h"
#include "tests/support/FileOpens.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/dav/DavServer.h"
#include "tests/support/netns/OwnNetwork.h"
#include "tests/support/site/SiteStandIn.h"

namespace {

using syncrig::Clock;
using syncrig::Finished;
using syncrig::seconds;

size_t trackCount = 100;
bool replayGain = false;
constexpr size_t kPlaylists = 10;
constexpr double kTrackSeconds = 180;

// Where the programs' standard error goes, all of them one after the other.
const std::string& errorsFile() {
    static const std::string path = testsupport::makeTempDir("stderr") + "/stderr.txt";
    return path;
}

pid_t start(const std::vector<std::string>& args, const std::string& out = "") {
    return syncrig::start(args, out, errorsFile());
}

Finished run(const std::vector<std::string>& args, const std::string& out = "") {
    return syncrig::finish(start(args, out));
}

// Tracks per playlist: the tracks spread over at most kPlaylists playlists.
size_t tracksEach() { return (trackCount + kPlaylists - 1) / kPlaylists; }
size_t playlistCount() { return (trackCount + tracksEach() - 1) / tracksEach(); }

std::string trackName(size_t i) {
    char name[32];
    std::snprintf(name, sizeof name, "track%03zu.mp3", i);
    return name;
}

// How often each track of TRACKS was opened: the mean and the most of one track.
std::string opensPerTrack(testsupport::FileOpens& opens, const std::string& tracks) {
    long total = 0, most = 0;
    for (size_t i = 0; i < trackCount; ++i) {
        const long n = opens.of(tracks + "/" + trackName(i));
        total += n;
        most = std::max(most, n);
    }
    char text[96];
    std::snprintf(text, sizeof text, "%.2f opens per track (at most %ld)", double(total) / double(trackCount), most);
    return text;
}

// N tones of three minutes, each of its own pitch (so each has its own
// content), tagged; made by ffmpeg, several at a time.
bool makeTracks(const std::string& folder, size_t n) {
    std::vector<std::string> names;
    for (size_t i = 0; i < n; ++i) names.push_back(trackName(i));
    return syncrig::makeTones(folder, names, kTrackSeconds);
}

// The access log's lines after the first SKIP, as "METHOD PATH STATUS".
std::vector<std::string> accessLines(const testsupport::dav::DavServer& server, size_t skip) {
    std::istringstream in(server.accessLog());
    std::vector<std::string> lines;
    std::string line;
    for (size_t n = 0; std::getline(in, line); ++n)
        if (n >= skip && !line.empty()) lines.push_back(line);
    return lines;
}

// The same once Apache has written them all: it writes a request's line
// after the answer has gone, so the count is read until it stays put for
// 300 ms (5 s at the most).
std::vector<std::string> settledAccessLines(const testsupport::dav::DavServer& server, size_t skip) {
    auto lines = accessLines(server, skip);
    for (int stable = 0, i = 0; stable < 30 && i < 500; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        auto again = accessLines(server, skip);
        stable = again.size() == lines.size() ? stable + 1 : 0;
        lines = std::move(again);
    }
    return lines;
}

size_t countMethod(const std::vector<std::string>& lines, const std::string& method) {
    return std::count_if(lines.begin(), lines.end(),
                         [&](const std::string& l) { return l.rfind(method + " ", 0) == 0; });
}

uint64_t fileSize(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

struct Reference {
    double decode = 0, encode = 0, upload = 0;
    double cpuSeconds = 0;
    long wholePeakKiB = 0, mostThreads = 0;
    bool ok = true;
    double sequential() const { return decode + encode + upload; }
    // Decoding, encoding and uploading all overlapped, each step without a wait.
    double perfectPipe() const { return std::max({decode, encode, upload}); }
};

// ffmpeg to PCM, sbcenc to SBC, curl --upload-file over plain HTTP, track by track.
Reference runReference(const testsupport::dav::DavServer& server, const std::string& tracks, const std::string& work) {
    Reference ref;
    auto step = [&](double& total, const std::vector<std::string>& args, const std::string& out = "") {
        const auto begin = Clock::now();
        const double cpu = benchsupport::childrenProcessorSeconds();
        const Finished done = run(args, out);
        total += seconds(begin);
        ref.cpuSeconds += benchsupport::childrenProcessorSeconds() - cpu;
        ref.wholePeakKiB = std::max(ref.wholePeakKiB, done.wholePeakKiB);
        ref.mostThreads = std::max(ref.mostThreads, done.mostThreads);
        ref.ok = ref.ok && done.status == 0;
    };
    for (size_t i = 0; i < trackCount && ref.ok; ++i) {
        const std::string pcm = work + "/track.au", sbc = work + "/track.sbc";
        step(ref.decode, {"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", tracks + "/" + trackName(i), "-f", "au",
                          "-c:a", "pcm_s16be", "-ac", "2", "-ar", "44100", pcm});
        step(ref.encode, {"sbcenc", "-s", "8", "-b", "52", "-B", "16", "-j", "-S", pcm}, sbc);
        ref.ok = ref.ok && fileSize(sbc) > 0;
        step(ref.upload, {"curl", "--silent", "--show-error", "--fail", "--output", "/dev/null", "--upload-file", sbc,
                          server.httpURL() + "/reference/" + std::to_string(i) + ".sbc"});
    }
    return ref;
}

// What each of the reference's programs costs to start: its run on 10 ms of silence.
Reference startUps(const testsupport::dav::DavServer& server, const std::string& work) {
    Reference once;
    const std::string pcm = work + "/silence.au", sbc = work + "/silence.sbc";
    auto step = [&](double& total, const std::vector<std::string>& args, const std::string& out = "") {
        const auto begin = Clock::now();
        once.ok = run(args, out).status == 0 && once.ok;
        total += seconds(begin);
    };
    step(once.decode, {"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "anullsrc=r=44100:cl=stereo",
                       "-t", "0.01", "-f", "au", "-c:a", "pcm_s16be", pcm});
    step(once.encode, {"sbcenc", "-s", "8", "-b", "52", "-B", "16", "-j", "-S", pcm}, sbc);
    step(once.upload, {"curl", "--silent", "--show-error", "--fail", "--output", "/dev/null", "--upload-file", sbc,
                       server.httpURL() + "/reference/silence.sbc"});
    return once;
}

// REF with one start-up of each program: the others' start-ups (STARTUP each) taken out.
Reference withOneStartUp(Reference ref, const Reference& startUp) {
    const double others = double(trackCount) - 1;
    ref.decode = std::max(0.0, ref.decode - others * startUp.decode);
    ref.encode = std::max(0.0, ref.encode - others * startUp.encode);
    ref.upload = std::max(0.0, ref.upload - others * startUp.upload);
    return ref;
}

// The SBC file of ours on the watch for each track, in the tracks' order (empty when missing).
std::vector<std::string> ourTrackFiles(const testsupport::dav::DavServer& server) {
    const enginetest::WatchState watch = enginetest::readWatch(server);
    std::vector<std::string> files;
    const size_t each = tracksEach();
    for (size_t p = 0; p * each < trackCount; ++p) {
        const auto playlist = watch.byName("Bench " + std::to_string(p + 1));
        const std::vector<std::string> paths = playlist ? enginetest::trackPaths(playlist) : std::vector<std::string>{};
        for (size_t k = 0; k < std::min(trackCount, (p + 1) * each) - p * each; ++k) {
            const auto file =
                k < paths.size() ? watch.files.find(enginetest::relativeToPersonal(paths[k])) : watch.files.end();
            files.push_back(file == watch.files.end() ? std::string() : file->second);
        }
    }
    return files;
}

// The file of the ReplayGain measurements the tools keep (KXTrackGainFile).
std::string keptGainsFile() {
    const char* data = std::getenv("XDG_DATA_HOME");
    return std::string(data ? data : "") + "/KorvexRudozed/TrackGains.json";
}

// The kept measurements: path to "size modified factor".
std::map<std::string, std::string> keptGains() {
    std::istringstream in(testsupport::readFile(keptGainsFile()));
    Json::Value root;
    std::string errors;
    std::map<std::string, std::string> gains;
    if (!Json::parseFromStream(Json::CharReaderBuilder(), in, &root, &errors)) return gains;
    for (const Json::Value& entry : root["gains"])
        gains[entry["path"].asString()] =
            entry["size"].asString() + " " + entry["modified"].asString() + " " + entry["factor"].asString();
    return gains;
}

// The linear factor the tools kept for the track file PATH; 0 when none was kept.
double keptFactorOf(const std::map<std::string, std::string>& gains, const std::string& path) {
    const auto kept = gains.find(path);
    if (kept == gains.end()) return 0;
    return std::strtod(kept->second.substr(kept->second.rfind(' ') + 1).c_str(), nullptr);
}

// The root mean square of PCM's samples.
double rms(const sbctest::Pcm& pcm) {
    double sum = 0;
    for (const int16_t sample : pcm) sum += double(sample) * double(sample);
    return pcm.empty() ? 0 : std::sqrt(sum / double(pcm.size()));
}

// PCM scaled by FACTOR, each sample clipped to 16 bits.
sbctest::Pcm scaled(const sbctest::Pcm& pcm, double factor) {
    sbctest::Pcm out;
    out.reserve(pcm.size());
    for (const int16_t sample : pcm) out.push_back(int16_t(std::clamp(double(sample) * factor, -32768.0, 32767.0)));
    return out;
}

// How far the level of a track on the watch may lie from the reference's
// level scaled by the kept gain: SBC's quantisation moves a tone's level by
// hundredths of a dB.
constexpr double kGainToleranceDb = 0.5;

// The kept gains seen by sameAsReference, and how far a track's level lay from its gain at most.
struct GainsSeen {
    std::vector<double> gainsDb;
    double mostOffDb = 0;
};

// One track of ours on the watch beside the reference's upload of it.
struct TrackCheck {
    size_t oursBytes = 0, theirsBytes = 0;
    bool sameLength = false;
    double snr = 0, levelDb = 0, gainDb = 0;
    bool right() const {
        return sameLength && snr >= 30 && (!replayGain || std::abs(levelDb - gainDb) <= kGainToleranceDb);
    }
};

// OURS (the track's file on the watch) beside THEIRS, both decoded through
// libsbc; FACTOR is the gain kept for the track (1 without ReplayGain, 0
// when none was kept).
TrackCheck checkTrack(const std::string& ours, const std::string& theirs, double factor) {
    TrackCheck check;
    check.oursBytes = ours.size();
    check.theirsBytes = theirs.size();
    const auto decodedOurs = sbctest::referenceDecode(std::vector<uint8_t>(ours.begin(), ours.end()));
    const auto decodedTheirs = sbctest::referenceDecode(std::vector<uint8_t>(theirs.begin(), theirs.end()));
    check.sameLength = ours.size() == theirs.size() && decodedOurs.ok && decodedTheirs.ok;
    check.snr = check.sameLength && factor > 0 ? sbctest::snrDb(scaled(decodedTheirs.pcm, factor), decodedOurs.pcm)
                                               : -1.0 / 0.0;
    check.levelDb = 20 * std::log10(rms(decodedOurs.pcm) / rms(decodedTheirs.pcm));
    check.gainDb = 20 * std::log10(factor);
    return check;
}

// Whether each track of ours on the watch decodes as the reference's upload
// of it: the same length, and the same sound (at least 30 dB of
// signal-to-noise ratio against the reference's decode). With ReplayGain the
// reference's decode is scaled by the factor the tools kept for the track
// first, and the track's level must differ from the reference's by that
// gain within kGainToleranceDb: the gain was applied. SEEN, when given,
// gathers the gains met. The tracks are decoded on half the processors, each
// by one thread, all joined before it answers.
bool sameAsReference(const testsupport::dav::DavServer& server, const std::string& tracks, GainsSeen* seen = nullptr) {
    std::vector<std::string> ours = ourTrackFiles(server);
    const auto gains = replayGain ? keptGains() : std::map<std::string, std::string>{};
    for (std::string& file : ours) benchsupport::spoil(file);
    std::vector<TrackCheck> checks(ours.size());
    std::atomic<size_t> next{0};
    std::vector<std::thread> workers;
    for (size_t w = 0; w < std::max(1u, std::thread::hardware_concurrency() / 2); ++w)
        workers.emplace_back([&] {
            for (size_t i; (i = next++) < ours.size();)
                checks[i] = checkTrack(
                    ours[i], testsupport::readFile(server.diskPath("/reference/" + std::to_string(i) + ".sbc")),
                    replayGain ? keptFactorOf(gains, tracks + "/" + trackName(i)) : 1.0);
        });
    for (std::thread& worker : workers) worker.join();
    bool same = ours.size() == trackCount;
    for (size_t i = 0; i < checks.size(); ++i) {
        const TrackCheck& check = checks[i];
        if (replayGain && seen && check.sameLength) {
            seen->gainsDb.push_back(check.gainDb);
            seen->mostOffDb = std::max(seen->mostOffDb, std::abs(check.levelDb - check.gainDb));
        }
        if (check.right()) continue;
        std::fprintf(stderr, "%s: %zu bytes on the watch (the reference's %zu), SNR %.1f dB", trackName(i).c_str(),
                     check.oursBytes, check.theirsBytes, check.snr);
        if (replayGain)
            std::fprintf(stderr, ", level %+.2f dB against the reference's, the kept gain %+.2f dB", check.levelDb,
                         check.gainDb);
        std::fprintf(stderr, "\n");
        same = false;
    }
    return same;
}

// The command line of `watch-music sync` for the benchmark's playlists.
std::vector<std::string> syncCommand(const testsupport::dav::DavServer& server, testsupport::site::SiteStandIn& site,
                                     const std::string& tracks, const std::string& tokenFile, bool gain = replayGain) {
    std::vector<syncrig::Playlist> playlists;
    const size_t each = tracksEach();
    for (size_t p = 0; p * each < trackCount; ++p) {
        syncrig::Playlist playlist{"Bench " + std::to_string(p + 1), "", {}};
        for (size_t i = p * each; i < std::min(trackCount, (p + 1) * each); ++i)
            playlist.files.push_back(tracks + "/" + trackName(i));
        playlists.push_back(std::move(playlist));
    }
    std::vector<std::string> extra;
    if (gain) extra.push_back("--replaygain");
    return syncrig::syncCommand(server, site, tokenFile, playlists, extra);
}

// How many tracks were measured between BEFORE and AFTER.
size_t measuredBetween(const std::map<std::string, std::string>& before,
                       const std::map<std::string, std::string>& after) {
    size_t measured = 0;
    for (const auto& [path, kept] : after) {
        const auto earlier = before.find(path);
        if (earlier == before.end() || earlier->second != kept) ++measured;
    }
    return measured;
}

// The peers (the WebDAV server, the web API stand-in) and the tracks of a benchmark.
class MusicSyncBench : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        ASSERT_TRUE(testsupport::netns::inOwnNetwork(&why)) << why;
        server = testsupport::dav::DavServer::start(&why);
        if (!server) GTEST_SKIP() << why;
        ASSERT_TRUE(syncrig::startSite(site, &why)) << why;
        const auto begin = Clock::now();
        ASSERT_TRUE(makeTracks(tracks, trackCount)) << "ffmpeg could not make the tracks";
        std::printf("\n%zu tracks of %.0f s made in %.1f s\n", trackCount, kTrackSeconds, seconds(begin));
    }

    std::unique_ptr<testsupport::dav::DavServer> server;
    testsupport::site::SiteStandIn site;
    const std::string tracks = testsupport::makeTempDir("tracks");
    const std::string work = testsupport::makeTempDir("work");
};

// The figures of one round of our first sync, then the unchanged second
// (and, with ReplayGain, the third after one track changed).
struct OurRound {
    double first = 0, second = 0, third = 0;
    double firstCpu = 0;  // every thread's, the tool's children's too
    Finished firstDone, secondDone, thirdDone;
    size_t firstRequests = 0, firstPuts = 0, secondRequests = 0, secondPuts = 0, secondDeletes = 0;
    size_t measured[3] = {0, 0, 0};
    std::string opens;
};

std::string spreadOf(const std::vector<double>& samples, const char* unit = "s", int precision = 2) {
    return benchsupport::describe(benchsupport::spreadOf(samples), unit, precision);
}

// FIGURE of each of ROUNDS.
template <class Round, class Figure>
std::vector<double> samplesOf(const std::vector<Round>& rounds, Figure figure) {
    std::vector<double> samples;
    for (const Round& round : rounds) samples.push_back(double(figure(round)));
    return samples;
}

// The median with its spread of FIGURE over ROUNDS.
template <class Round, class Figure>
std::string spreadOf(const std::vector<Round>& rounds, Figure figure, const char* unit = "s", int precision = 2) {
    return spreadOf(samplesOf(rounds, figure), unit, precision);
}

// The watch emptied and the kept gains removed: the next sync is a first one.
void forgetEverySync(const testsupport::dav::DavServer& server) {
    enginetest::removeBelow(server, "/personal");
    std::remove(keptGainsFile().c_str());
}

TEST_F(MusicSyncBench, FirstSyncBesideThePlainPipeline) {
    const std::string tokenFile = syncrig::writeTokenFile(work);
    const auto command = syncCommand(*server, site, tracks, tokenFile);
    server->makeFolder("/reference");
    std::vector<Reference> refs, oneStartRefs;
    std::vector<size_t> refRequests;
    std::vector<OurRound> ours;
    benchsupport::Verdict verdict;
    bool watchRight = true;
    GainsSeen gains;
    for (int round = 0; round < benchsupport::kRounds; ++round) {
        // The reference first: it leaves the watch's music folder alone.
        size_t mark = settledAccessLines(*server, 0).size();
        refs.push_back(runReference(*server, tracks, work));
        ASSERT_TRUE(refs.back().ok) << testsupport::readFile(errorsFile());
        refRequests.push_back(settledAccessLines(*server, mark).size());
        const Reference startUp = startUps(*server, work);
        ASSERT_TRUE(startUp.ok) << testsupport::readFile(errorsFile());
        oneStartRefs.push_back(withOneStartUp(refs.back(), startUp));

        forgetEverySync(*server);
        OurRound our;
        mark = settledAccessLines(*server, 0).size();
        testsupport::FileOpens opens({tracks});
        auto begin = Clock::now();
        const double cpu = benchsupport::childrenProcessorSeconds();
        our.firstDone = syncrig::finish(start(command, work + "/first.txt"), true);
        our.first = seconds(begin);
        our.firstCpu = benchsupport::childrenProcessorSeconds() - cpu;
        our.opens = opensPerTrack(opens, tracks);
        const auto firstLines = settledAccessLines(*server, mark);
        ASSERT_EQ(our.firstDone.status, 0)
            << testsupport::readFile(work + "/first.txt") << testsupport::readFile(errorsFile());
        our.firstRequests = firstLines.size();
        our.firstPuts = countMethod(firstLines, "PUT");
        watchRight = sameAsReference(*server, tracks, &gains) && watchRight;
        const auto gainsAfterFirst = keptGains();
        our.measured[0] = gainsAfterFirst.size();

        mark = settledAccessLines(*server, 0).size();
        begin = Clock::now();
        our.secondDone = syncrig::finish(start(command, work + "/second.txt"), true);
        our.second = seconds(begin);
        const auto secondLines = settledAccessLines(*server, mark);
        ASSERT_EQ(our.secondDone.status, 0) << testsupport::readFile(work + "/second.txt");
        our.secondRequests = secondLines.size();
        our.secondPuts = countMethod(secondLines, "PUT");
        our.secondDeletes = countMethod(secondLines, "DELETE");
        const auto gainsAfterSecond = keptGains();
        our.measured[1] = measuredBetween(gainsAfterFirst, gainsAfterSecond);
        if (replayGain) {
            // One track of new content: only it is measured.
            ASSERT_TRUE(syncrig::makeTones(tracks, {trackName(0)}, kTrackSeconds, 1500 + 7 * round));
            begin = Clock::now();
            our.thirdDone = syncrig::finish(start(command, work + "/third.txt"), true);
            our.third = seconds(begin);
            ASSERT_EQ(our.thirdDone.status, 0) << testsupport::readFile(work + "/third.txt");
            our.measured[2] = measuredBetween(gainsAfterSecond, keptGains());
        }
        ours.push_back(std::move(our));
    }

    verdict.check(watchRight, "each round's watch holds each track as the reference's upload of it");
    const double n = static_cast<double>(trackCount);
    std::vector<double> sequentialRatio, pipeRatio, oneStartSequentialRatio, oneStartPipeRatio, cpuRatio;
    for (size_t r = 0; r < refs.size(); ++r) {
        sequentialRatio.push_back(refs[r].sequential() / ours[r].first);
        pipeRatio.push_back(refs[r].perfectPipe() / ours[r].first);
        oneStartSequentialRatio.push_back(oneStartRefs[r].sequential() / ours[r].first);
        oneStartPipeRatio.push_back(oneStartRefs[r].perfectPipe() / ours[r].first);
        cpuRatio.push_back(refs[r].cpuSeconds / ours[r].firstCpu);
    }
    std::printf("first sync of %zu tracks in %zu playlists%s; %d rounds taking turns, medians (least-most)\n",
                trackCount, playlistCount(), replayGain ? ", with ReplayGain" : "", benchsupport::kRounds);
    std::printf("  reference, one step after the other: %s  %.2f tracks/s  %.2f requests/track\n",
                spreadOf(refs, [](const Reference& r) { return r.sequential(); }).c_str(),
                n / benchsupport::median(samplesOf(refs, [](const Reference& r) { return r.sequential(); })),
                benchsupport::median(std::vector<double>(refRequests.begin(), refRequests.end())) / n);
    std::printf("    decode %s, encode %s, upload %s\n",
                spreadOf(refs, [](const Reference& r) { return r.decode; }).c_str(),
                spreadOf(refs, [](const Reference& r) { return r.encode; }).c_str(),
                spreadOf(refs, [](const Reference& r) { return r.upload; }).c_str());
    std::printf("    a perfect three-stage pipe (decode, encode and upload all overlapped: the slowest step): %s\n",
                spreadOf(refs, [](const Reference& r) { return r.perfectPipe(); }).c_str());
    std::printf("    with one start-up of each program: %s one step after the other, %s as the perfect pipe\n",
                spreadOf(oneStartRefs, [](const Reference& r) { return r.sequential(); }).c_str(),
                spreadOf(oneStartRefs, [](const Reference& r) { return r.perfectPipe(); }).c_str());
    std::printf("    processor time (every program): %s; threads: %s (its largest program)\n",
                spreadOf(refs, [](const Reference& r) { return r.cpuSeconds; }).c_str(),
                spreadOf(
                    refs, [](const Reference& r) { return double(r.mostThreads); }, "", 0)
                    .c_str());
    const OurRound& mid = ours[ours.size() / 2];
    std::printf("  ours (watch-music sync, TLS 1.2 PSK): %s  %.2f tracks/s  %.2f requests/track (%zu PUT)\n",
                spreadOf(ours, [](const OurRound& r) { return r.first; }).c_str(),
                n / benchsupport::median(samplesOf(ours, [](const OurRound& r) { return r.first; })),
                double(mid.firstRequests) / n, mid.firstPuts);
    std::printf("    processor time (every thread, its children's too): %s; threads: %s\n",
                spreadOf(ours, [](const OurRound& r) { return r.firstCpu; }).c_str(),
                spreadOf(
                    ours, [](const OurRound& r) { return double(r.firstDone.mostThreads); }, "", 0)
                    .c_str());
    verdict.ratio(
        "  ratio (our throughput / the reference's): %s one step after the other, %s against the perfect pipe"
        "  (goal >= 1.0); with one start-up of each program: %s and %s; on one core (processor time): %s\n",
        spreadOf(sequentialRatio, "").c_str(), spreadOf(pipeRatio, "").c_str(),
        spreadOf(oneStartSequentialRatio, "").c_str(), spreadOf(oneStartPipeRatio, "").c_str(),
        spreadOf(cpuRatio, "").c_str());
    std::printf("  peak memory whole: ours %s (memory files in it %s), the reference's largest program %s\n",
                spreadOf(
                    ours, [](const OurRound& r) { return r.firstDone.wholePeakKiB; }, "KiB", 0)
                    .c_str(),
                spreadOf(
                    ours, [](const OurRound& r) { return r.firstDone.memoryFilesKiB; }, "KiB", 0)
                    .c_str(),
                spreadOf(
                    refs, [](const Reference& r) { return r.wholePeakKiB; }, "KiB", 0)
                    .c_str());
    std::printf("  most open descriptors (ours): %s; track files (a middle round): %s\n",
                spreadOf(
                    ours, [](const OurRound& r) { return r.firstDone.mostDescriptors; }, "", 0)
                    .c_str(),
                mid.opens.c_str());
    std::printf("second, unchanged sync: %s, %zu requests (%zu PUT, %zu DELETE), peak memory whole %s\n",
                spreadOf(ours, [](const OurRound& r) { return r.second; }).c_str(), mid.secondRequests, mid.secondPuts,
                mid.secondDeletes,
                spreadOf(
                    ours, [](const OurRound& r) { return r.secondDone.wholePeakKiB; }, "KiB", 0)
                    .c_str());
    if (replayGain)
        std::printf(
            "ReplayGain: the gains kept for the tracks %s; each track's level on the watch against the "
            "reference's off its gain by %.3f dB at most\n",
            spreadOf(gains.gainsDb, "dB", 2).c_str(), gains.mostOffDb);
    if (replayGain)
        std::printf(
            "ReplayGain: tracks measured in the first sync %s, in the second (unchanged) %s; a third sync "
            "after one track changed: %s, %s measured, peak memory whole %s\n",
            spreadOf(
                ours, [](const OurRound& r) { return r.measured[0]; }, "", 0)
                .c_str(),
            spreadOf(
                ours, [](const OurRound& r) { return r.measured[1]; }, "", 0)
                .c_str(),
            spreadOf(ours, [](const OurRound& r) { return r.third; }).c_str(),
            spreadOf(
                ours, [](const OurRound& r) { return r.measured[2]; }, "", 0)
                .c_str(),
            spreadOf(
                ours, [](const OurRound& r) { return r.thirdDone.wholePeakKiB; }, "KiB", 0)
                .c_str());
    std::printf("\n");
    EXPECT_EQ(verdict.exitStatus(), 0) << "the watch is wrong: no ratio printed";
}

// The benchmark's playlists as M3U files "Bench N.m3u" in MUSIC; their names.
std::vector<std::string> writePlaylistFiles(const std::string& music, const std::string& tracks) {
    std::vector<std::string> names;
    const size_t each = tracksEach();
    for (size_t p = 0; p * each < trackCount; ++p) {
        const std::string name = "Bench " + std::to_string(p + 1);
        std::string text = "#EXTM3U\n";
        for (size_t i = p * each; i < std::min(trackCount, (p + 1) * each); ++i)
            text += tracks + "/" + trackName(i) + "\n";
        testsupport::writeFile(music + "/" + name + ".m3u", text);
        names.push_back(name);
    }
    return names;
}

TEST_F(MusicSyncBench, ContextRoadBesideTheEngineRoad) {
    const std::string music = testsupport::makeTempDir("music");
    const auto names = writePlaylistFiles(music, tracks);
    const std::string tokenFile = syncrig::writeTokenFile(work);
    const std::string keyFile = work + "/watch.key";
    testsupport::writeFile(keyFile, server->pskHex() + "\n");
    ::chmod(keyFile.c_str(), 0600);
    // The reference's uploads of the tracks (not timed): what each road's watch is checked against.
    server->makeFolder("/reference");
    ASSERT_TRUE(runReference(*server, tracks, work).ok) << testsupport::readFile(errorsFile());

    // Each road onto an empty watch with no kept gains, with the same tracks
    // already read once (the page cache warm for both) by a sync that keeps
    // no gains.
    std::vector<std::string> extra;
    if (replayGain) extra.push_back("--replaygain");
    const auto engineRoad = syncCommand(*server, site, tracks, tokenFile);
    const auto contextRoad = syncrig::librarySyncCommand(*server, site, tokenFile, music, keyFile, names, extra);
    ASSERT_EQ(syncrig::finish(start(syncCommand(*server, site, tracks, tokenFile, false), work + "/warm.txt")).status,
              0)
        << testsupport::readFile(work + "/warm.txt");
    struct Road {
        const char* name;
        std::vector<std::string> command;
        std::vector<double> seconds, cpuSeconds, wholePeakKiB, threads;
        std::string syncLine;
        std::string opens;
        bool watchRight = true;
    };
    Road roads[] = {{"watch-music sync (the engine's road)", engineRoad, {}, {}, {}, {}, "", "", true},
                    {"music-library sync (the context's road)", contextRoad, {}, {}, {}, {}, "", "", true}};
    std::vector<double> ratios, cpuRatios;
    for (int round = 0; round < benchsupport::kRounds; ++round) {
        for (auto& road : roads) {
            forgetEverySync(*server);
            const std::string report = work + "/road.txt";
            testsupport::FileOpens opens({tracks});
            const auto begin = Clock::now();
            const double cpu = benchsupport::childrenProcessorSeconds();
            const Finished done = syncrig::finish(start(road.command, report));
            road.seconds.push_back(seconds(begin));
            road.cpuSeconds.push_back(benchsupport::childrenProcessorSeconds() - cpu);
            road.opens = opensPerTrack(opens, tracks);
            road.wholePeakKiB.push_back(double(done.wholePeakKiB));
            road.threads.push_back(double(done.mostThreads));
            ASSERT_EQ(done.status, 0) << road.name << "\n"
                                      << testsupport::readFile(report) << testsupport::readFile(errorsFile());
            road.watchRight = sameAsReference(*server, tracks) && road.watchRight;
            // The tool's own line on the sync run alone ("sync done in N s"), of the last round.
            road.syncLine.clear();
            std::istringstream lines(testsupport::readFile(report));
            for (std::string line; std::getline(lines, line);)
                if (line.rfind("sync done in ", 0) == 0 || line.find("(read in ") != std::string::npos)
                    road.syncLine += (road.syncLine.empty() ? "" : "; ") + line;
        }
        ratios.push_back(roads[0].seconds.back() / roads[1].seconds.back());
        cpuRatios.push_back(roads[0].cpuSeconds.back() / roads[1].cpuSeconds.back());
    }
    benchsupport::Verdict verdict;
    for (const auto& road : roads)
        verdict.check(road.watchRight,
                      std::string(road.name) + ": each round's watch holds each track as the reference's upload of it");
    const double n = static_cast<double>(trackCount);
    std::printf(
        "\nfirst sync of %zu tracks in %zu playlists onto an empty watch%s; %d rounds taking turns, medians "
        "(least-most)\n",
        trackCount, playlistCount(), replayGain ? ", with ReplayGain measured in each" : "", benchsupport::kRounds);
    for (const auto& road : roads)
        std::printf(
            "  %-42s %s  %6.2f tracks/s  processor time (every thread and child) %s, threads %s  peak memory "
            "whole %s  %s  (its %s)\n",
            road.name, spreadOf(road.seconds).c_str(), n / benchsupport::median(road.seconds),
            spreadOf(road.cpuSeconds).c_str(), spreadOf(road.threads, "", 0).c_str(),
            spreadOf(road.wholePeakKiB, "KiB", 0).c_str(), road.opens.c_str(), road.syncLine.c_str());
    verdict.ratio(
        "  ratio (the context's throughput / the engine's): %s  (goal >= 0.95); on one core (processor "
        "time): %s\n\n",
        spreadOf(ratios, "").c_str(), spreadOf(cpuRatios, "").c_str());
    EXPECT_EQ(verdict.exitStatus(), 0) << "a watch is wrong: no ratio printed";
}

}  // namespace

// Reads --tracks N, leaves the rest to the test runner (its main sets up the sandbox).
[[maybe_unused]] static const bool argumentsRead = [] {
    if (const auto n = benchsupport::optionValue("--tracks"))
        trackCount = std::clamp<size_t>(std::strtoul(n->c_str(), nullptr, 10), 1, 1000);
    replayGain = benchsupport::hasOption("--replaygain");
    return true;
}();
