// The upload chain of a whole track through the local track reader, side
// by side with the reference: ffmpeg decoding the same file to 16-bit
// stereo PCM at 44.1 kHz, and libsbc's sbcenc encoding it at the same SBC
// settings (16 blocks, joint stereo, SNR, 8 sub-bands, bit pool 52).
//
// Ours runs as the sync engine runs it: the reader is made (hash and
// length), the track is measured for ReplayGain, then decoded again,
// scaled and encoded; also without ReplayGain. Each side runs in child
// processes, so that wall time and peak memory (the children's maximum
// resident set) are each run's own. sbcenc stops at its first short read,
// so it cannot read a pipe: the reference decodes into a file in the
// temporary folder, then encodes it; "piped" is the better of the two
// steps, the time a perfect pipe would take.
//
// usage: track_reader_benchmark [--minutes N]... [--file PATH]... [--runs N]
//   Tracks of 10 minutes by default (MP3 and AAC in M4A), made by ffmpeg in a
//   temporary folder that is removed at the end; --file measures an existing
//   file instead (a long track made once). Ratios are reference time /
//   our time: above 1 means ours is faster.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/support/ChildRun.h"
#include "common/ClientCommon/Music/MP3GainAnalizer.h"
#include "desktop/Music/Sources/KXTrackReaderProvider.h"
#include "platform/process/Process.h"

namespace {

struct Measure {
  double seconds = 0;
  long peakKiB = 0;
  bool ok = false;
};

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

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

// The whole chain in this process; exit status 0 when the stream had
// exactly the announced size.
int uploadChain(const std::string& path, bool replayGain) {
  auto provider = KXTrackReaderProvider::createPtr();
  provider->setUseReplayGain(replayGain);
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
Measure ours(const std::string& path, bool replayGain) {
  const double start = now();
  const auto [status, peakKiB] = benchsupport::inChild([&] { return uploadChain(path, replayGain); });
  return Measure{now() - start, peakKiB, peakKiB > 0 && status == 0};
}

struct Reference {
  Measure decode, encode;
  double sequential() const { return decode.seconds + encode.seconds; }
  double piped() const { return std::max(decode.seconds, encode.seconds); }
  long peakKiB() const { return std::max(decode.peakKiB, encode.peakKiB); }
};

Reference reference(const std::string& path, const std::string& folder) {
  Reference r;
  const std::string pcm = folder + "/reference.au";
  r.decode = spawn({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", path, "-f", "au", "-c:a", "pcm_s16be", "-ac", "2",
                    "-ar", "44100", pcm});
  r.encode = spawn({"sbcenc", "-s", "8", "-b", "52", "-B", "16", "-j", "-S", pcm});
  std::filesystem::remove(pcm);
  return r;
}

template <class F>
auto best(int runs, F&& run) {
  auto result = run();
  for (int i = 1; i < runs; ++i) {
    auto next = run();
    if (next.seconds < result.seconds) result = next;
  }
  return result;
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
  int runs = 2;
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
  int status = 0;
  std::printf("%-14s %9s %9s %9s %9s %9s %8s %8s %10s %10s\n", "track", "ours+RG s", "ours s", "ref seq s",
              "ref pipe s", "ratio seq", "ratio pipe", "ratio noRG", "ours KiB", "ref KiB");
  auto compare = [&](const std::string& track, const std::string& name) {
    const Measure withGain = best(runs, [&] { return ours(track, true); });
    const Measure withoutGain = best(runs, [&] { return ours(track, false); });
    Reference ref = reference(track, folder);
    for (int i = 1; i < runs; ++i) {
      Reference next = reference(track, folder);
      if (next.sequential() < ref.sequential()) ref = next;
    }
    if (!withGain.ok || !withoutGain.ok || !ref.decode.ok || !ref.encode.ok) {
      std::fprintf(stderr, "%s: a run failed\n", track.c_str());
      status = 1;
    }
    std::printf("%-14s %9.2f %9.2f %9.2f %9.2f %9.2f %8.2f %8.2f %10ld %10ld\n", name.c_str(), withGain.seconds,
                withoutGain.seconds, ref.sequential(), ref.piped(), ref.sequential() / withGain.seconds,
                ref.piped() / withGain.seconds, ref.sequential() / withoutGain.seconds,
                std::max(withGain.peakKiB, withoutGain.peakKiB), ref.peakKiB());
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
