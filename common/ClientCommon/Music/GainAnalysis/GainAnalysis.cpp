/*
 * Measures the loudness of 16-bit-scale audio with libebur128 and turns it into a gain relative to
 * a reference. InitGainAnalysis has to succeed first; the two Analyze functions then add to the
 * same measurement, and GetTitleGain reads the result. That shared state has no lock here, so
 * callers must not overlap these calls.
 */
#include "common/ClientCommon/Music/GainAnalysis/GainAnalysis.h"

#include <ebur128.h>

#include <cmath>

namespace {

// The measurement in progress. A plain pointer: the state outlives every
// static destructor, so a measurement still running on the worker thread
// at exit never touches freed memory.
ebur128_state* gState = nullptr;

// Bounds the stack buffers: 4096 stereo frames take 64 KiB as doubles and 16 KiB as 16-bit
// samples.
constexpr size_t kChunkFrames = 4096;

}  // namespace

int InitGainAnalysis(long sampleFrequency) {
    // ebur128_destroy also sets the pointer to null, so after a refused sample rate the other
    // functions fail instead of adding to the previous title.
    if (gState) ebur128_destroy(&gState);
    if (sampleFrequency < 8000 || sampleFrequency > 384000) return 0;
    // The state has two channels whatever the input, which is why mono is copied to both sides
    // below. Histogram mode keeps memory use constant however long the title is.
    gState = ebur128_init(2, static_cast<unsigned long>(sampleFrequency), EBUR128_MODE_I | EBUR128_MODE_HISTOGRAM);
    return gState ? 1 : 0;
}

int AnalyzeSamples(const double* leftSamples, const double* rightSamples, size_t numSamples, int numChannels) {
    if (!gState || !leftSamples || (numChannels != 1 && numChannels != 2)) return 0;
    if (numChannels == 2 && !rightSamples) return 0;
    const double* right = numChannels == 2 ? rightSamples : leftSamples;
    double frames[kChunkFrames * 2];
    // The library expects doubles with full scale at 1.0, so a sample of 16384 becomes 0.5.
    constexpr double kScale = 1.0 / 32768.0;
    for (size_t done = 0; done < numSamples;) {
        const size_t n = numSamples - done < kChunkFrames ? numSamples - done : kChunkFrames;
        for (size_t i = 0; i < n; ++i) {
            frames[2 * i] = leftSamples[done + i] * kScale;
            frames[2 * i + 1] = right[done + i] * kScale;
        }
        if (ebur128_add_frames_double(gState, frames, n) != EBUR128_SUCCESS) return 0;
        done += n;
    }
    return 1;
}

int AnalyzeInterleavedSamples(const int16_t* samples, size_t numFrames, int numChannels) {
    if (!gState || !samples || (numChannels != 1 && numChannels != 2)) return 0;
    if (numChannels == 2) return ebur128_add_frames_short(gState, samples, numFrames) == EBUR128_SUCCESS ? 1 : 0;
    int16_t frames[kChunkFrames * 2];
    for (size_t done = 0; done < numFrames;) {
        const size_t n = numFrames - done < kChunkFrames ? numFrames - done : kChunkFrames;
        for (size_t i = 0; i < n; ++i) frames[2 * i] = frames[2 * i + 1] = samples[done + i];
        if (ebur128_add_frames_short(gState, frames, n) != EBUR128_SUCCESS) return 0;
        done += n;
    }
    return 1;
}

double GetTitleGain() {
    double loudness = 0;
    // Silence, or too little audio for one measuring block, gives minus infinity, which isfinite()
    // turns into the "not enough samples" answer.
    if (!gState || ebur128_loudness_global(gState, &loudness) != EBUR128_SUCCESS || !std::isfinite(loudness))
        return Music::GainAnalysis::kGainNotEnoughSamples;
    // A title 6 LU louder than the reference gets a gain of -6 dB.
    return Music::GainAnalysis::kReferenceLoudness - loudness;
}
