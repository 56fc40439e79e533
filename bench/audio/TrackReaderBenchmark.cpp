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
// least and most, every memory that of the median run. The reference runs
// twice each round: one step after the other ("seq": ffmpeg decodes into a
// file in the temporary folder, then sbcenc encodes it), and as a pipe
// ("pipe": ffmpeg | dd | sbcenc, all three at once). sbcenc ends at its first
// short read, so the pipe hands it whole reads: its 24 and 8 bytes of AU
// header, then blocks of 32 KiB, as sbcenc reads them, made whole by
// `dd iflag=fullblock` (ffmpeg writes no tags into the header, so it is 32
// bytes). The pipe's stream must be sbcenc's stream of the file byte for
// byte, or no ratio is printed.
// Processor time counts every thread of each run (ours may decode on one
// thread while it encodes on others; ffmpeg runs threads of its own), the
// ratios of those times being the work on one core; the threads printed are
// the most each side ran. Before any ratio the result is checked: a run
// that failed, or our stream (ReplayGain off) decoded back through libsbc
// further than 1 dB below the signal-to-noise ratio of sbcenc's stream of the
// reference's PCM (the first 30 s), prints no ratio and ends with status 1.
// The reference measures no loudness, where our first pass does; so the
// first pass is also compared with the same work done by the reference's
// programs: ffmpeg measuring the EBU R128 integrated loudness of the track
// (its ebur128 filter, its log of each frame kept out of the output) as it
// decodes, then sbcenc ("ref+RG seq", "ref+RG pipe", the pipe as above). That filter also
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
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/support/ChildRun.h"
#include "bench/support/Rounds.h"
#include "bench/support/Verdict.h"
#include "common/ClientCommon/Music/MP3GainAnalizer.h"
#include "desktop/Music/Sources/KXTrackGainFile.h"
#include "desktop/Music/Sources/KXTrackReaderProvider.h"
#include "platform/process/Process.h"
#include "tests/common/CoreSBC/src/SbcTestSignals.h"

namespace {

struct Measure {
    double seconds = 0;
    long peakKiB = 0;
    bool ok = false;
    double cpuSeconds = 0;  // every thread's
    long threads = 0;       // the most at once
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
    auto child = platform::Process::start(options);
    if (!child) return Measure{};
    benchsupport::MemoryWatch watch(child->pid());
    const auto ended = child->wait();
    if (!ended) return Measure{};
    watch.peakKiB();
    return Measure{now() - start, ended->maxResidentKiB, ended->succeeded(), ended->processorSeconds,
                   watch.threadsPeak()};
}

// ffmpeg decoding PATH to 16-bit stereo PCM at 44.1 kHz as AU into TO,
// its header without tags; measuring the loudness on its way when MEASURED
// (its log of each frame kept out of the output).
std::vector<std::string> decodeArgs(const std::string& path, bool measured, const std::string& to) {
    std::vector<std::string> args{"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", path, "-map_metadata", "-1"};
    if (measured) args.insert(args.end(), {"-af", "ebur128=framelog=verbose"});
    args.insert(args.end(), {"-f", "au", "-c:a", "pcm_s16be", "-ac", "2", "-ar", "44100", to});
    return args;
}

// sbcenc at the benchmark's settings, reading FROM ("-": its standard input).
std::vector<std::string> encodeArgs(const std::string& from) {
    return {"sbcenc", "-s", "8", "-b", "52", "-B", "16", "-j", "-S", from};
}

// The reference as one pipe, ffmpeg | dd | sbcenc, the stream to OUT: dd
// hands sbcenc the 32 bytes of header in one write (its reads of 24 and 8
// take them), then whole blocks of its read's 32 KiB. The track is the
// shell's argument, never part of its script. Its processor time counts
// every program of the pipe, its peak memory the largest.
Measure piped(const std::string& path, bool measured, const std::string& out = "/dev/null") {
    std::string script = "set -o pipefail; ";
    for (const std::string& arg : decodeArgs("$1", measured, "-")) script += (arg == "$1" ? "\"$1\"" : arg) + " ";
    script += "| { dd bs=32 count=1 iflag=fullblock status=none && dd bs=32K iflag=fullblock status=none; } | ";
    for (const std::string& arg : encodeArgs("-")) script += arg + " ";
    return spawn({"bash", "-c", script, "bash", path}, out);
}

// What a run of ours reports from its child.
struct ChainEnd {
    int status = 1;
    long threads = 0;
};

// The whole chain in this process, with the gains kept in GAINFILE (empty:
// ReplayGain off), the stream written to KEPT when given; exit status 0 when
// the stream had exactly the announced size.
int uploadChain(const std::string& path, const std::string& gainFile, const std::string& kept = {}) {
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
    std::vector<uint8_t> buffer(117 * 560), stream;
    uint64_t total = 0;
    int64_t n;
    while ((n = transcoder->read(buffer.data(), buffer.size())) > 0) {
        total += uint64_t(n);
        if (!kept.empty()) stream.insert(stream.end(), buffer.begin(), buffer.begin() + n);
    }
    if (!kept.empty()) {
        benchsupport::spoil(stream);
        std::ofstream(kept, std::ios::binary)
            .write(reinterpret_cast<const char*>(stream.data()), std::streamsize(stream.size()));
    }
    return n == 0 && total == reader->getExpectedSBCDataSize() ? 0 : 5;
}

// Ours, in a child process of its own (its stream kept in KEPT when given).
Measure ours(const std::string& path, const std::string& gainFile, const std::string& kept = {}) {
    const double start = now();
    const double cpu = benchsupport::childrenProcessorSeconds();
    const auto [end, peakKiB] = benchsupport::inChild([&] {
        ChainEnd out;
        out.status = uploadChain(path, gainFile, kept);
        out.threads = benchsupport::threadsNow();
        return out;
    });
    return Measure{now() - start, peakKiB, peakKiB > 0 && end.status == 0,
                   benchsupport::childrenProcessorSeconds() - cpu, end.threads};
}

std::vector<uint8_t> fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The first SECONDS of the 16-bit big-endian stereo PCM of the AU file PATH.
sbctest::Pcm auSamples(const std::string& path, size_t seconds) {
    const std::vector<uint8_t> bytes = fileBytes(path);
    if (bytes.size() < 24) return {};
    const size_t offset = size_t(bytes[4]) << 24 | size_t(bytes[5]) << 16 | size_t(bytes[6]) << 8 | bytes[7];
    sbctest::Pcm pcm;
    for (size_t at = offset; at + 1 < bytes.size() && pcm.size() < 44100 * 2 * seconds; at += 2)
        pcm.push_back(int16_t(uint16_t(bytes[at] << 8 | bytes[at + 1])));
    return pcm;
}

// The SNR in dB of the SBC stream in the file PATH decoded through libsbc
// against INPUT, over INPUT's length; -inf when it does not decode.
double decodedSnr(const sbctest::Pcm& input, const std::string& path) {
    std::vector<uint8_t> stream = fileBytes(path);
    stream.resize(std::min(stream.size(), (input.size() / 256 + 1) * 117));
    const sbctest::Decoded decoded = sbctest::referenceDecode(stream);
    if (!decoded.ok || decoded.pcm.size() < input.size() / 2) return -1.0 / 0.0;
    return sbctest::snrDb(input, decoded.pcm);
}

// Whether our stream of PATH (ReplayGain off), decoded through libsbc, comes
// within 1 dB of sbcenc's stream of the reference's PCM; said on standard error.
bool sameSound(const std::string& path, const std::string& folder) {
    const std::string pcm = folder + "/check.au", theirs = folder + "/check-ref.sbc", mine = folder + "/check.sbc";
    const bool made = spawn(decodeArgs(path, false, pcm)).ok && spawn(encodeArgs(pcm), theirs).ok &&
                      ours(path, std::string(), mine).ok;
    const sbctest::Pcm input = auSamples(pcm, 30);
    const double reference = decodedSnr(input, theirs), our = decodedSnr(input, mine);
    for (const std::string& file : {pcm, mine}) std::filesystem::remove(file);
    std::fprintf(stderr, "%s: decoded SNR ours %.2f dB, sbcenc's %.2f dB\n", path.c_str(), our, reference);
    return made && reference > 0 && our >= reference - 1;
}

// Whether the reference's pipe, with and without the loudness measured,
// gives sbcenc's stream of the decoded file (kept by sameSound() in FOLDER)
// byte for byte; said on standard error when not.
bool pipeAsFile(const std::string& path, const std::string& folder) {
    const std::string theirs = folder + "/check-ref.sbc", pipeOut = folder + "/check-pipe.sbc";
    const std::vector<uint8_t> file = fileBytes(theirs);
    bool same = !file.empty();
    for (const bool measured : {false, true}) {
        const bool ran = piped(path, measured, pipeOut).ok;
        const std::vector<uint8_t> stream = fileBytes(pipeOut);
        if (ran && stream == file) continue;
        same = false;
        std::fprintf(stderr, "%s: the reference's pipe%s %s %zu bytes where sbcenc made %zu from the file\n",
                     path.c_str(), measured ? " measuring loudness" : "", ran ? "made" : "failed after", stream.size(),
                     file.size());
    }
    for (const std::string& file : {theirs, pipeOut}) std::filesystem::remove(file);
    return same;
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
    Measure decode, encode, measuredDecode, pipe, measuredPipe;
    double sequential() const { return decode.seconds + encode.seconds; }
    double measuredSequential() const { return measuredDecode.seconds + encode.seconds; }
    long peakKiB() const { return std::max(decode.peakKiB, encode.peakKiB); }
    double cpuSeconds() const { return decode.cpuSeconds + encode.cpuSeconds; }
    double measuredCpuSeconds() const { return measuredDecode.cpuSeconds + encode.cpuSeconds; }
    bool ok() const { return decode.ok && encode.ok && measuredDecode.ok && pipe.ok && measuredPipe.ok; }
};

Reference reference(const std::string& path, const std::string& folder) {
    Reference r;
    const std::string pcm = folder + "/reference.au";
    r.decode = spawn(decodeArgs(path, false, pcm));
    r.encode = spawn(encodeArgs(pcm));
    std::filesystem::remove(pcm);
    // The same decode measuring the loudness on its way; its PCM is the same,
    // so the encode above stands for its encode too.
    r.measuredDecode = spawn(decodeArgs(path, true, pcm));
    std::filesystem::remove(pcm);
    r.pipe = piped(path, false);
    r.measuredPipe = piped(path, true);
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
        } else if (arg == "--broken-on-purpose") {
            // The bench's own test (benchsupport::breakage()), with its word if any.
            i += i + 1 < argc && argv[i + 1][0] != '-';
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
    benchsupport::Verdict verdict;
    std::printf(
        "%d rounds, medians; ratios are the reference's time over ours (above 1: ours is faster), of wall time\n"
        "(seq, pipe) and of processor time of every thread (1 core: the reference's decode and encode); peak: ours\n"
        "whole (memory files counted), the reference's largest program\n",
        runs);
    std::printf("%-14s %-15s %-22s %-24s %10s %8s %8s\n", "track", "case", "seconds (least-most)",
                "ratios: seq, pipe, 1 core", "peak KiB", "CPU s", "threads");
    auto compare = [&](const std::string& track, const std::string& name) {
        const std::string storedGains = folder + "/stored/TrackGains.json";
        std::filesystem::create_directories(folder + "/stored");
        const bool measured = ours(track, storedGains).ok;
        const bool sounds =
            verdict.check(sameSound(track, folder), name + ": our stream sounds as sbcenc's") &&
            verdict.check(pipeAsFile(track, folder), name + ": the reference's pipe gives sbcenc's stream of the file");
        std::vector<Measure> first, stored, off, decode, encode;
        std::vector<Measure> measuredDecode, pipe, measuredPipe;
        std::vector<double> sequential, measuredSequential, refCpu, measuredRefCpu;
        bool referenceOk = true;
        for (int i = 0; i < runs; ++i) {
            first.push_back(oursFirstPass(track, folder));
            stored.push_back(ours(track, storedGains));
            off.push_back(ours(track, std::string()));
            const Reference ref = reference(track, folder);
            decode.push_back(ref.decode);
            encode.push_back(ref.encode);
            sequential.push_back(ref.sequential());
            pipe.push_back(ref.pipe);
            measuredPipe.push_back(ref.measuredPipe);
            referenceOk = referenceOk && ref.ok();
            measuredSequential.push_back(ref.measuredSequential());
            refCpu.push_back(ref.cpuSeconds());
            measuredRefCpu.push_back(ref.measuredCpuSeconds());
            measuredDecode.push_back(ref.measuredDecode);
        }
        std::filesystem::remove_all(folder + "/stored");
        const Measure refDecode = median(decode), refEncode = median(encode);
        const double refSequential = benchsupport::median(sequential), refPiped = median(pipe).seconds;
        const struct {
            const char* name;
            const std::vector<Measure>& runs;
        } cases[] = {{"ours+RG first", first}, {"ours+RG stored", stored}, {"ours noRG", off}};
        const Measure refMeasuredDecode = median(measuredDecode);
        bool ok = measured && referenceOk;
        for (const auto& c : cases) ok = ok && median(c.runs).ok;
        verdict.check(ok, name + ": every run, ours and the reference's, ended well");
        // A row's ratios stand only when this track's result and every run are right.
        const bool show = ok && sounds && verdict.passed();
        auto cpuOf = [](const std::vector<Measure>& runs) {
            std::vector<double> seconds;
            for (const Measure& run : runs) seconds.push_back(run.cpuSeconds);
            return benchsupport::median(seconds);
        };
        auto threadsOf = [](const std::vector<Measure>& runs) {
            long most = 0;
            for (const Measure& run : runs) most = std::max(most, run.threads);
            return most;
        };
        const double refCpuMedian = benchsupport::median(refCpu);
        for (const auto& c : cases) {
            const Measure middle = median(c.runs);
            std::printf("%-14s %-15s %-22s ", name.c_str(), c.name, timesOf(c.runs).c_str());
            if (show)
                verdict.ratio("ratio %5.2f %5.2f %5.2f     ", refSequential / middle.seconds, refPiped / middle.seconds,
                              benchsupport::ratioOf(refCpuMedian, cpuOf(c.runs)));
            else
                std::printf("%-24s ", "-");
            std::printf("%10ld %8.2f %8ld\n", middle.peakKiB, cpuOf(c.runs), threadsOf(c.runs));
        }
        std::printf("%-14s %-15s %-22s %-24s %10ld %8.2f %8ld\n", name.c_str(), "ref seq",
                    benchsupport::describe(benchsupport::spreadOf(sequential), "s", 2).c_str(), "",
                    std::max(refDecode.peakKiB, refEncode.peakKiB), refCpuMedian,
                    std::max(threadsOf(decode), threadsOf(encode)));
        // The pipe's programs run at once: ffmpeg's threads, dd and sbcenc.
        const auto pipeLine = [&](const char* label, const std::vector<Measure>& runs, long decodeThreads) {
            const Measure middle = median(runs);
            std::printf("%-14s %-15s %-22s %-24s %10ld %8.2f %8ld\n", name.c_str(), label, timesOf(runs).c_str(), "",
                        middle.peakKiB, cpuOf(runs), decodeThreads + 2);
        };
        pipeLine("ref pipe", pipe, threadsOf(decode));
        const Measure firstMiddle = median(first);
        if (show)
            verdict.ratio("%-14s %-15s %-22s ratio %5.2f %5.2f %5.2f\n", name.c_str(), "ours+RG first",
                          "vs ref+RG:", benchsupport::median(measuredSequential) / firstMiddle.seconds,
                          median(measuredPipe).seconds / firstMiddle.seconds,
                          benchsupport::ratioOf(benchsupport::median(measuredRefCpu), cpuOf(first)));
        std::printf("%-14s %-15s %-22s %-24s %10ld %8.2f %8ld\n", name.c_str(), "ref+RG seq",
                    benchsupport::describe(benchsupport::spreadOf(measuredSequential), "s", 2).c_str(), "",
                    std::max(refMeasuredDecode.peakKiB, refEncode.peakKiB), benchsupport::median(measuredRefCpu),
                    std::max(threadsOf(measuredDecode), threadsOf(encode)));
        pipeLine("ref+RG pipe", measuredPipe, threadsOf(measuredDecode));
        std::fflush(stdout);
    };
    for (int minutes : lengths) {
        for (const char* ext : {"mp3", "m4a"}) {
            const std::string track = folder + "/track-" + std::to_string(minutes) + "min." + ext;
            if (!verdict.check(makeTrack(track, minutes), "ffmpeg makes " + track)) continue;
            compare(track, std::to_string(minutes) + " min " + ext);
            std::filesystem::remove(track);
        }
    }
    for (const std::string& file : files) compare(file, std::filesystem::path(file).filename().string());
    std::filesystem::remove_all(folder);
    return verdict.exitStatus();
}
