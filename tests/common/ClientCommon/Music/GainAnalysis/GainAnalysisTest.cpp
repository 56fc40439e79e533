// The three measurement calls over libebur128: start-up, the "not enough
// samples" answer, and the gain of a known tone.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "common/ClientCommon/Music/GainAnalysis/GainAnalysis.h"

namespace {

// `seconds` of a 1 kHz sine of `amplitude` (16-bit scale) on both channels.
void analyzeSine(double seconds, double amplitude, long rate = 44100) {
    const size_t n = size_t(seconds * double(rate));
    std::vector<double> samples(n);
    for (size_t i = 0; i < n; ++i) samples[i] = amplitude * std::sin(2 * M_PI * 1000.0 * double(i) / double(rate));
    ASSERT_EQ(AnalyzeSamples(samples.data(), samples.data(), n, 2), 1);
}

TEST(GainAnalysisTest, StartsOnlyAtUsableRates) {
    EXPECT_EQ(InitGainAnalysis(44100), 1);
    EXPECT_EQ(InitGainAnalysis(8000), 1);
    EXPECT_EQ(InitGainAnalysis(0), 0);
    EXPECT_EQ(InitGainAnalysis(-44100), 0);
    EXPECT_EQ(InitGainAnalysis(100000000), 0);
    // No measurement running after a refused start.
    const double s = 1000;
    EXPECT_EQ(AnalyzeSamples(&s, &s, 1, 2), 0);
    EXPECT_EQ(GetTitleGain(), Music::GainAnalysis::kGainNotEnoughSamples);
}

TEST(GainAnalysisTest, TooLittleOrSilentAudioAnswersTheSentinel) {
    ASSERT_EQ(InitGainAnalysis(44100), 1);
    EXPECT_EQ(GetTitleGain(), Music::GainAnalysis::kGainNotEnoughSamples);  // nothing at all
    analyzeSine(0.01, 10000);
    EXPECT_EQ(GetTitleGain(), Music::GainAnalysis::kGainNotEnoughSamples);
    ASSERT_EQ(InitGainAnalysis(44100), 1);
    analyzeSine(2, 0);
    EXPECT_EQ(GetTitleGain(), Music::GainAnalysis::kGainNotEnoughSamples);
}

TEST(GainAnalysisTest, GainIsReferenceLessLoudness) {
    // A full-scale 1 kHz sine on both channels measures about -0.1 LUFS
    // (0 dBFS RMS -3 dB per channel, two channels +3 dB, K-weighting at 1 kHz
    // about +0.6 dB, the -0.691 offset); each halving of amplitude is -6 dB.
    ASSERT_EQ(InitGainAnalysis(44100), 1);
    analyzeSine(3, 32767);
    const double loud = GetTitleGain();
    EXPECT_NEAR(loud, -18 + 0.1, 0.5);
    ASSERT_EQ(InitGainAnalysis(48000), 1);
    analyzeSine(3, 32767 / 4.0, 48000);
    EXPECT_NEAR(GetTitleGain() - loud, 12.04, 0.1);
    // One channel counts as the same signal on both sides.
    ASSERT_EQ(InitGainAnalysis(44100), 1);
    std::vector<double> mono(44100 * 3);
    for (size_t i = 0; i < mono.size(); ++i) mono[i] = 32767 * std::sin(2 * M_PI * 1000.0 * double(i) / 44100);
    ASSERT_EQ(AnalyzeSamples(mono.data(), nullptr, mono.size(), 1), 1);
    EXPECT_NEAR(GetTitleGain(), loud, 0.05);
    EXPECT_EQ(AnalyzeSamples(mono.data(), nullptr, 10, 2), 0);
    EXPECT_EQ(AnalyzeSamples(mono.data(), mono.data(), 10, 3), 0);
}

// The 16-bit frames as decoded measure exactly what the same samples as
// doubles measure, stereo and mono, whole or in uneven pieces.
TEST(GainAnalysisTest, InterleavedSamplesMeasureAsDoubles) {
    const size_t frames = 44100 * 3 + 17;
    std::vector<int16_t> interleaved(2 * frames);
    std::vector<double> left(frames), right(frames);
    for (size_t i = 0; i < frames; ++i) {
        left[i] = interleaved[2 * i] = int16_t(20000 * std::sin(2 * M_PI * 440.0 * double(i) / 44100));
        right[i] = interleaved[2 * i + 1] = int16_t(((i * 2654435761u) >> 16) % 8000) - 4000;
    }
    struct Case {
        int channels;
        size_t piece;  // frames per call
    };
    const Case cases[] = {{2, frames}, {2, 4097}, {1, frames}, {1, 5000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << " channels, pieces of " << c.piece);
        ASSERT_EQ(InitGainAnalysis(44100), 1);
        ASSERT_EQ(AnalyzeSamples(left.data(), right.data(), frames, c.channels), 1);
        const double asDoubles = GetTitleGain();
        std::vector<int16_t> samples = interleaved;
        if (c.channels == 1)
            for (size_t i = 0; i < frames; ++i) samples[i] = interleaved[2 * i];
        ASSERT_EQ(InitGainAnalysis(44100), 1);
        for (size_t at = 0; at < frames; at += c.piece)
            ASSERT_EQ(
                AnalyzeInterleavedSamples(samples.data() + at * c.channels, std::min(c.piece, frames - at), c.channels),
                1);
        EXPECT_NEAR(GetTitleGain(), asDoubles, 1e-9);
        EXPECT_GT(std::fabs(asDoubles), 0.5);
    }
    EXPECT_EQ(AnalyzeInterleavedSamples(interleaved.data(), 10, 3), 0);
    EXPECT_EQ(AnalyzeInterleavedSamples(nullptr, 10, 2), 0);
    ASSERT_EQ(InitGainAnalysis(0), 0);
    EXPECT_EQ(AnalyzeInterleavedSamples(interleaved.data(), 10, 2), 0);
}

}  // namespace
