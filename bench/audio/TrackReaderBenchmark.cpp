// The upload chain of a whole track through the local track reader, side
// by side with the reference: ffmpeg decoding the same file to 16-bit
// stereo PCM at 44.1 kHz, and libsbc's sbcenc encoding it at the same SBC
// settings (16 blocks, joint stereo, SNR, 8 sub-bands, bit pool 52).
//
// Ours runs as the sync engine runs it: the reader is made (hash and
// length), the track's ReplayGain is found or measured, then the track is
// scaled and encoded. Three cases, each on its own line:
// - "ours+RG first": a file never measured, as a new user's first transcode
//   runs: every run starts from an empty gain store of its own folder;
// - "ours+RG stored": the gain is already kept (measured once before the
//   runs, in a store of its own folder);
// - "ours noRG": ReplayGain off.
// The data folder is pointed into the temporary folder, so that nothing is
// ever written into the user's own. Each run is a child process of its own,
// so that wall time and peak memory are that run's own: ours its whole
// memory (its resident set and the memory files it holds, where the first
// pass keeps the decoded track, sampled while it runs), the reference's the
// largest resident set of its programs. The cases and the reference take
// turns within each round; every time is the median of the rounds with its
// least and most, every memory that of the median run. sbcenc stops at its first
// short read, so it cannot read a pipe: the reference decodes into a file in
// the temporary folder, then encodes it; "pipe" is the slower of the two
// steps, the time a perfect pipe would take.
// The reference measures no loudness, where our first pass does; so the
// first pass is also compared with the same work done by the reference's
// programs: ffmpeg measuring the EBU R128 integrated loudness of the track
// (its ebur128 filter, its log of each frame kept out of the output) as it
// decodes, then sbcenc ("ref+RG seq", "ref+RG pipe"). That filter also
// keeps the short-term loudness and the loudness range, which ours does
// not, so these ratios favour ours a little; the reference without a
// measurement stays the strict one.
//
// usage: track_reader_benchmark [--minutes N]... [--file PATH]... [--runs N]
//   Tracks of 10 minutes by default (MP3 and AAC in M4A), made by ffmpeg in a
//   temporary folder that is removed at the end; --file measures an existing
//   file instead (a long track made once). 5 rounds by default. Ratios are
//   reference time / our time: above 1 means ours is faster.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/support/ChildRun.h"
#include "bench/support/Rounds.h"
#include "common/ClientCommon/Music/MP3GainAnalizer.h"
#include "desktop/Music/Sources/KXTrackGainFile.h"
#include "desktop/Music/Sources/KXTrackReaderProvider.h"
#include "platform/process/Process.h"

namespace {

struct Measure {
    double seconds = 0;
    long peakKiB = 0;
    bool ok = false;
};

double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// Runs ARGS with standard output to `out` (or /dev/null); wall time and
// the child's peak memory.
Measure spawn(const std::vector<std::string>& args, const std::string& out = "/dev/null") {
    platform::LaunchOptions options;
    options.arguments = args;
    options.searchPath = true;
    options.standardInput = platform::ChildStream::null();
    options.standardOutput = platform::ChildStream::file(out);
    const double start = now();
    const auto ended = platform::Process::run(options);
    if (!ended) return Measure{};
    return Measure{now() - start, ended->maxResidentKiB, ended->succeeded()};
}

// The whole chain in this process, with the gains kept in GAINFILE (empty:
// ReplayGain off); exit status 0 when the stream had exactly the announced
// size.
int uploadChain(const std::string& path, const std::string& gainFile) {
    auto provider = KXTrackReaderProvider::createPtr();
    provider->setUseReplayGain(!gainFile.empty());
    if (!gainFile.empty()) provider->setGainCache(KXTrackGainFile::open(gainFile));
    const auto reader = provider->updateReader(path);
    if (reader->getError()) return 2;
    auto analysis = reader->createReplayGainAnalizer()->analyze(reader->createPCMStream(), nullptr);
    if (analysis.isError()) return 3;
    auto converter = *analysis.value();
    converter->source = reader->createPCMStream();
    auto transcoder = reader->createSBCTranscoder();
    transcoder->source = converter;
    if (!transcoder->open()) return 4;
    std::vector<uint8_t> buffer(117 * 560);
    uint64_t total = 0;
    int64_t n;
    while ((n = transcoder->read(buffer.data(), buffer.size())) > 0) total += uint64_t(n);
    return n == 0 && total == reader->getExpectedSBCDataSize() ? 0 : 5;
}

// Ours, in a child process of its own.
Measure ours(const std::string& path, const std::string& gainFile) {
    const double start = now();
    const auto [status, peakKiB] = benchsupport::inChild([&] { return uploadChain(path, gainFile); });
    return Measure{now() - start, peakKiB, peakKiB > 0 && status == 0};
}

// Ours on a file never measured: a gain store of its own, empty, in a
// folder made for this run and removed after it.
Measure oursFirstPass(const std::string& path, const std::string& folder) {
    const std::string runFolder = folder + "/first-pass";
    std::filesystem::remove_all(runFolder);
    std::filesystem::create_directories(runFolder);
    const Measure measure = ours(path, runFolder + "/TrackGains.json");
    std::filesystem::remove_all(runFolder);
    return measure;
}

struct Reference {
    Measure decode, encode, measuredDecode;
    double sequential() const { return decode.seconds + encode.seconds; }
    double piped() const { return std::max(decode.seconds, encode.seconds); }
    double measuredSequential() const { return measuredDecode.seconds + encode.seconds; }
    double measuredPiped() const { return std::max(measuredDecode.seconds, encode.seconds); }
    long peakKiB() const { return std::max(decode.peakKiB, encode.peakKiB); }
};

Reference reference(const std::string& path, const std::string& folder) {
    Reference r;
    const std::string pcm = folder + "/reference.au";
    r.decode = spawn({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", path, "-f", "au", "-c:a", "pcm_s16be", "-ac",
                      "2", "-ar", "44100", pcm});
    r.encode = spawn({"sbcenc", "-s", "8", "-b", "52", "-B", "16", "-j", "-S", pcm});
    std::filesystem::remove(pcm);
    // The same decode measuring the loudness on its way; its PCM is the same,
    // so the encode above stands for its encode too.
    r.measuredDecode = spawn({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", path, "-af", "ebur128=framelog=verbose",
                              "-f", "au", "-c:a", "pcm_s16be", "-ac", "2", "-ar", "44100", pcm});
    std::filesystem::remove(pcm);
    return r;
}

// The median run by time (the upper one of an even count), ok when every run was.
Measure median(std::vector<Measure> runs) {
    std::sort(runs.begin(), runs.end(), [](const Measure& a, const Measure& b) { return a.seconds < b.seconds; });
    Measure middle = runs[runs.size() / 2];
    for (const Measure& run : runs) middle.ok = middle.ok && run.ok;
    return middle;
}

// The times of RUNS, median (least-most).
std::string timesOf(const std::vector<Measure>& runs) {
    std::vector<double> seconds;
    for (const Measure& run : runs) seconds.push_back(run.seconds);
    return benchsupport::describe(benchsupport::spreadOf(seconds), "s", 2);
}

bool makeTrack(const std::string& path, int minutes) {
    // Two moving tones and some noise: music-like enough for the encoders.
    const std::string source =
        "aevalsrc=0.3*sin(2*PI*(220+20*sin(0.5*t))*t)+0.05*(random(0)-0.5)|0.25*sin(2*PI*330*t)+0.05*(random(1)-0.5):s=44100";
    const std::string codec = path.size() > 4 && path.substr(path.size() - 4) == ".mp3" ? "libmp3lame" : "aac";
    return spawn({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", source, "-t",
                  std::to_string(minutes * 60), "-c:a", codec, "-b:a", "192k", path})
        .ok;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> lengths;
    std::vector<std::string> files;
    int runs = 5;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--minutes" && i + 1 < argc) {
            lengths.push_back(std::max(1, std::atoi(argv[++i])));
        } else if (arg == "--file" && i + 1 < argc) {
            files.push_back(argv[++i]);
        } else if (arg == "--runs" && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: track_reader_benchmark [--minutes N]... [--file PATH]... [--runs N]\n");
            return arg == "-h" || arg == "--help" ? 0 : 1;
        }
    }
    if (lengths.empty() && files.empty()) lengths.push_back(10);
    char folderName[] = "/tmp/velmora-audio-bench-XXXXXX";
    if (!::mkdtemp(folderName)) return 1;
    const std::string folder = folderName;
    // Whatever falls back on the default gain store finds it here, never in
    // the user's own data folder.
    ::setenv("XDG_DATA_HOME", (folder + "/data").c_str(), 1);
    int status = 0;
    std::printf(
        "%d rounds, medians; ratios are the reference's time over ours (above 1: ours is faster); peak: ours\n"
        "whole (memory files counted), the reference's largest program\n",
        runs);
    std::printf("%-14s %-15s %-22s %10s %10s %10s\n", "track", "case", "seconds (least-most)", "ratio seq",
                "ratio pipe", "peak KiB");
    auto compare = [&](const std::string& track, const std::string& name) {
        const std::string storedGains = folder + "/stored/TrackGains.json";
        std::filesystem::create_directories(folder + "/stored");
        const bool measured = ours(track, storedGains).ok;
        std::vector<Measure> first, stored, off, decode, encode;
        std::vector<Measure> measuredDecode;
        std::vector<double> sequential, piped, measuredSequential, measuredPiped;
        for (int i = 0; i < runs; ++i) {
            first.push_back(oursFirstPass(track, folder));
            stored.push_back(ours(track, storedGains));
            off.push_back(ours(track, std::string()));
            const Reference ref = reference(track, folder);
            decode.push_back(ref.decode);
            encode.push_back(ref.encode);
            sequential.push_back(ref.sequential());
            piped.push_back(ref.piped());
            measuredSequential.push_back(ref.measuredSequential());
            measuredPiped.push_back(ref.measuredPiped());
            measuredDecode.push_back(ref.measuredDecode);
        }
        std::filesystem::remove_all(folder + "/stored");
        const Measure refDecode = median(decode), refEncode = median(encode);
        const double refSequential = benchsupport::median(sequential), refPiped = benchsupport::median(piped);
        const struct {
            const char* name;
            const std::vector<Measure>& runs;
        } cases[] = {{"ours+RG first", first}, {"ours+RG stored", stored}, {"ours noRG", off}};
        const Measure refMeasuredDecode = median(measuredDecode);
        bool ok = measured && refDecode.ok && refEncode.ok && refMeasuredDecode.ok;
        for (const auto& c : cases) {
            const Measure middle = median(c.runs);
            ok = ok && middle.ok;
            std::printf("%-14s %-15s %-22s %10.2f %10.2f %10ld\n", name.c_str(), c.name, timesOf(c.runs).c_str(),
                        refSequential / middle.seconds, refPiped / middle.seconds, middle.peakKiB);
        }
        std::printf("%-14s %-15s %-22s %10s %10s %10ld\n", name.c_str(), "ref seq",
                    benchsupport::describe(benchsupport::spreadOf(sequential), "s", 2).c_str(), "", "",
                    std::max(refDecode.peakKiB, refEncode.peakKiB));
        std::printf("%-14s %-15s %-22s (decode %s, encode %s)\n", name.c_str(), "ref pipe",
                    benchsupport::describe(benchsupport::spreadOf(piped), "s", 2).c_str(), timesOf(decode).c_str(),
                    timesOf(encode).c_str());
        const Measure firstMiddle = median(first);
        std::printf("%-14s %-15s %-22s %10.2f %10.2f %10s\n", name.c_str(), "ours+RG first",
                    "vs ref+RG:", benchsupport::median(measuredSequential) / firstMiddle.seconds,
                    benchsupport::median(measuredPiped) / firstMiddle.seconds, "");
        std::printf("%-14s %-15s %-22s %10s %10s %10ld\n", name.c_str(), "ref+RG seq",
                    benchsupport::describe(benchsupport::spreadOf(measuredSequential), "s", 2).c_str(), "", "",
                    std::max(refMeasuredDecode.peakKiB, refEncode.peakKiB));
        std::printf("%-14s %-15s %-22s\n", name.c_str(), "ref+RG pipe",
                    benchsupport::describe(benchsupport::spreadOf(measuredPiped), "s", 2).c_str());
        if (!ok) {
            std::fprintf(stderr, "%s: a run failed\n", track.c_str());
            status = 1;
        }
        std::fflush(stdout);
    };
    for (int minutes : lengths) {
        for (const char* ext : {"mp3", "m4a"}) {
            const std::string track = folder + "/track-" + std::to_string(minutes) + "min." + ext;
            if (!makeTrack(track, minutes)) {
                std::fprintf(stderr, "cannot make %s with ffmpeg\n", track.c_str());
                status = 1;
                continue;
            }
            compare(track, std::to_string(minutes) + " min " + ext);
            std::filesystem::remove(track);
        }
    }
    for (const std::string& file : files) compare(file, std::filesystem::path(file).filename().string());
    std::filesystem::remove_all(folder);
    return status;
}
