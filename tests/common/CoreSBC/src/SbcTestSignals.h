#pragma once
// Test signals and a reference check for SBC streams: PCM generators, and
// decoding with the independent reference decoder (libsbc) with its CRC
// check, plus the signal-to-noise ratio of a decoded stream.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sbctest {

// Interleaved stereo 16-bit samples (host order) for `frames` sample frames.
using Pcm = std::vector<int16_t>;

struct Signal {
    std::string name;
    Pcm pcm;
};

// The table of signals every encoder test runs over: silence, sines at
// several frequencies and levels, white and pink noise, full-scale square
// waves, different channels, identical channels, music-like material.
std::vector<Signal> standardSignals(size_t frames);
// Music-like stereo material (several tones with envelopes, noise, bass).
Pcm musicLike(size_t frames, uint32_t seed = 1);

// Little-endian bytes of the samples.
std::vector<uint8_t> toBytes(const Pcm& pcm);

// Stream settings as indices in the frame header's encoding.
struct Settings {
    int frequency = 2;    // 0 16 kHz, 1 32 kHz, 2 44.1 kHz, 3 48 kHz
    int blocks = 16;      // 4, 8, 12, 16
    int channelMode = 3;  // 0 mono, 1 dual, 2 stereo, 3 joint stereo
    int allocation = 1;   // 0 loudness, 1 SNR
    int subBands = 8;     // 4 or 8
    int bitPool = 52;
    int channels() const { return channelMode == 0 ? 1 : 2; }
    size_t pcmBytesPerFrame() const { return size_t(blocks) * subBands * channels() * 2; }
    std::string name() const;
};

// Encodes whole frames with libsbc's own encoder.
std::vector<uint8_t> referenceEncode(const std::vector<uint8_t>& pcmBytes, const Settings& settings = Settings());
// Mono signal from the left channel of a stereo one.
Pcm leftChannel(const Pcm& stereo);

struct Decoded {
    bool ok = false;  // every frame parsed and passed the CRC check
    size_t frames = 0;
    std::string error;
    Pcm pcm;
};
// Decodes concatenated 117-byte frames with libsbc.
Decoded referenceDecode(const std::vector<uint8_t>& sbc);

// Best SNR in dB (channels as in `input`, 1 or 2) of `decoded` against `input` over the codec delays 0..300
// samples (both channels); +inf when both are silent.
double snrDb(const Pcm& input, const Pcm& decoded, int channels = 2);

}  // namespace sbctest
