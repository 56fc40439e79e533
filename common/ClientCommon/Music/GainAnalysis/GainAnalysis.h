#pragma once
// The ReplayGain measurement: the three calls of the analysis library, over
// libebur128. The title gain is the ReplayGain reference level (-18 LUFS)
// less the track's integrated loudness (ITU-R BS.1770 / EBU R 128, gated).
//
// Guarantees and limits:
// - One measurement at a time per process: the state is global, as in the
//   library these calls stand for. Call them from one thread only (the
//   shared analysis worker). Nothing here throws.
// - Samples are doubles at 16-bit scale (-32768 .. 32767), or the 16-bit
//   samples themselves (AnalyzeInterleavedSamples: the PCM as decoded, with
//   no conversion; both forms measure the same).
// - Memory stays the same whatever the track's length (the gating uses a
//   histogram of block loudness, not a list of blocks).

#include <cstddef>
#include <cstdint>

namespace Music {
namespace GainAnalysis {

// Answered by GetTitleGain when no loudness could be measured: too little
// audio for one 400 ms gating block, digital silence, or no analysis
// started. Not a gain: callers must not scale by it.
inline constexpr double kGainNotEnoughSamples = -24601.0;

// The reference loudness that a gain of 0 dB stands for.
inline constexpr double kReferenceLoudness = -18.0;

}  // namespace GainAnalysis
}  // namespace Music

// Starts a new measurement at `sampleFrequency` Hz (dropping any earlier
// one). Answers 1 when the analysis can start, 0 otherwise (a rate outside
// 8000 .. 384000 Hz, or no memory).
int InitGainAnalysis(long sampleFrequency);

// Adds `numSamples` samples per channel; `rightSamples` is read only when
// `numChannels` is 2 (a single channel is measured as the same signal on
// both sides, as it is played). Answers 1 when taken, 0 otherwise (no
// measurement started, a channel count other than 1 or 2, null buffers).
int AnalyzeSamples(const double* leftSamples, const double* rightSamples, size_t numSamples, int numChannels);

// The measured title gain in dB, or kGainNotEnoughSamples.
double GetTitleGain();

// Adds `numFrames` frames of interleaved signed 16-bit samples, as the
// decoder delivers them: `numChannels` samples per frame, 1 or 2 (one
// channel is measured as the same signal on both sides). Answers 1 when
// taken, 0 otherwise (no measurement started, another channel count, null
// samples).
int AnalyzeInterleavedSamples(const int16_t* samples, size_t numFrames, int numChannels);
