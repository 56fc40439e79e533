#pragma once
// Audio files for the tests, made in the test run by the ffmpeg and sox
// commands inside a test's own folder, and helpers that read them back with
// the same tools for comparison.

#include <cstdint>
#include <string>
#include <vector>

namespace audiotest {

// Runs ARGS[0] with ARGS (no shell); collects its standard output when
// `output` is given; its standard error goes to `errorPath` (or nowhere).
// Answers the exit status (-1 when it could not run).
int run(const std::vector<std::string>& args, std::string* output = nullptr, const std::string& errorPath = "");

// A tone of `seconds` at `rate` Hz with `channels` channels, encoded by
// ffmpeg into `path` (the extension and `codec` choose the format; an empty
// codec takes ffmpeg's default for the extension). `extra` goes before the
// output name (tags, bit rates); leading "-i FILE" pairs in it are further
// inputs (cover art). True when ffmpeg succeeded.
bool makeTone(const std::string& path, double seconds, int rate, int channels, const std::string& codec,
              const std::vector<std::string>& extra = {});

// 16-bit 44.1 kHz PCM of the file as ffmpeg decodes and converts it, with
// CHANNELS channels (ffmpeg's own mixing to them).
std::vector<uint8_t> ffmpegPCM(const std::string& path, int channels = 2);

// The integrated loudness of the file (LUFS) by ffmpeg's ebur128 filter; a
// mono file counted as played on both sides at full level when DUAL_MONO.
double ffmpegIntegratedLoudness(const std::string& path, bool dualMono = false);

// A 570-byte RIFF WAVE file whose LIST chunk states 0xF7000024 bytes and
// whose INFO text inside states about 1.9 GB: readers that trust the sizes
// allocate that much.
std::string waveWithHugeListChunk();

// An MP3 file whose sample rate changes in the middle: SECONDS at FIRST_RATE
// Hz, then SECONDS at SECOND_RATE Hz, stereo, joined without re-encoding.
bool makeRateChangingMP3(const std::string& path, double seconds, int firstRate, int secondRate);

// The SBC stream the track-transcode tool makes of the audio file at PATH,
// made once per path and program (a failed run fails the test and answers
// what it wrote). Main thread only.
std::string transcodedByTool(const std::string& path);

// Decodes an SBC stream with the reference decoder (sbcdec) to raw PCM.
std::vector<uint8_t> sbcDecode(const std::string& sbcPath, const std::string& folder);

}  // namespace audiotest
