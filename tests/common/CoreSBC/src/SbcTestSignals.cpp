/*
 * Makes PCM test material and passes it through libsbc, so that encoder tests have signals to run
 * on and a reference to compare with. The generators return interleaved stereo with every sample
 * saturated by clip, and standardSignals collects them under names. toBytes turns samples into the
 * little-endian bytes that referenceEncode takes; referenceDecode turns an SBC stream back into
 * samples, and snrDb scores those against the input once it has found the delay between the two.
 */
#include "tests/common/CoreSBC/src/SbcTestSignals.h"

#include <sbc/sbc.h>

#include <cmath>
#include <limits>
#include <random>

namespace sbctest {
namespace {

constexpr double kRate = 44100.0;
constexpr double kPi = 3.14159265358979323846;

// Saturates instead of wrapping: white noise at amplitude 32768 and the sums in musicLike can
// leave the 16-bit range. The limits are tested before rounding, so the cast sees values that fit.
int16_t clip(double v) {
    if (v > 32767.0) return 32767;
    if (v < -32768.0) return -32768;
    return static_cast<int16_t>(std::lrint(v));
}

// The phase comes from the frame index, not from a running sum, so rounding errors do not build up
// over a long signal. Equal settings for both sides give identical channels, and an amplitude of 0
// gives a silent one.
Pcm sine(size_t frames, double freqL, double ampL, double freqR, double ampR) {
    Pcm p(frames * 2);
    for (size_t i = 0; i < frames; ++i) {
        p[2 * i] = clip(ampL * std::sin(2 * kPi * freqL * double(i) / kRate));
        p[2 * i + 1] = clip(ampR * std::sin(2 * kPi * freqR * double(i) / kRate));
    }
    return p;
}

Pcm whiteNoise(size_t frames, double amp, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    Pcm p(frames * 2);
    // Left and right samples are drawn in turn from one generator, so the two channels carry
    // different noise.
    for (auto& s : p) s = clip(amp * u(rng));
    return p;
}

Pcm pinkNoise(size_t frames, double amp, uint32_t seed) {
    // Paul Kellet's economy filter over white noise, per channel.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    Pcm p(frames * 2);
    double b[2][3] = {};
    for (size_t i = 0; i < frames; ++i) {
        for (int ch = 0; ch < 2; ++ch) {
            const double w = u(rng);
            // Three one-pole low-passes share the same white sample w; the closer the feedback
            // factor is to 1, the lower the frequencies that pole favours.
            b[ch][0] = 0.99765 * b[ch][0] + w * 0.0990460;
            b[ch][1] = 0.96300 * b[ch][1] + w * 0.2965164;
            b[ch][2] = 0.57000 * b[ch][2] + w * 1.0526913;
            // The factor 0.25 lowers the level but does not bound it: a constant w of 1 would
            // drive the first pole alone towards 0.0990460 / 0.00235, about 42, so clip is still
            // needed.
            const double v = (b[ch][0] + b[ch][1] + b[ch][2] + w * 0.1848) * 0.25;
            p[2 * i + ch] = clip(amp * v);
        }
    }
    return p;
}

Pcm square(size_t frames, double freq) {
    Pcm p(frames * 2);
    // The period need not be a whole number of frames. At 3000 Hz it is 14.7, so the first cycle
    // has 8 high samples (0 to 7, below 7.35) and then 7 low ones.
    const double period = kRate / freq;
    for (size_t i = 0; i < frames; ++i) {
        const int16_t v = std::fmod(double(i), period) < period / 2 ? 32767 : -32768;
        p[2 * i] = v;
        p[2 * i + 1] = v;
    }
    return p;
}

}  // namespace

// Notes and noise draw from the same generator, so adding, removing or reordering a draw changes
// the whole signal for a given seed.
Pcm musicLike(size_t frames, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    Pcm p(frames * 2);
    const double notes[] = {110.0, 164.8, 220.0, 277.2, 329.6, 440.0, 554.4, 659.3, 880.0};
    double phase[4] = {};
    double freq[4] = {110.0, 220.0, 329.6, 440.0};
    const size_t noteLen = size_t(kRate / 4);
    double lp[2] = {};
    for (size_t i = 0; i < frames; ++i) {
        // New notes start every 11025 frames, the first at frame 0. The phases run on across the
        // change, and voice 0 plays an octave down, for example 55 Hz for the note 110.
        if (i % noteLen == 0)
            for (int v = 0; v < 4; ++v) freq[v] = notes[rng() % 9] * (v == 0 ? 0.5 : 1.0);
        // Falls from 1 at the start of a note to about 0.05 (e to the power -3) at its end.
        const double env = std::exp(-3.0 * double(i % noteLen) / double(noteLen));
        double l = 0, r = 0;
        for (int v = 0; v < 4; ++v) {
            phase[v] += 2 * kPi * freq[v] / kRate;
            const double s = std::sin(phase[v]) + 0.3 * std::sin(2 * phase[v]) + 0.1 * std::sin(3 * phase[v]);
            // Spreads the voices across the stereo image: voice 0 has weights 0.9 left and 0.45
            // right, voice 3 has 0.45 and 0.9.
            l += s * (0.9 - 0.15 * v);
            r += s * (0.45 + 0.15 * v);
        }
        // Low-passed noise, separate for each channel. The envelope does not touch it, so it keeps
        // its level while the notes fade.
        for (int ch = 0; ch < 2; ++ch) lp[ch] = 0.7 * lp[ch] + 0.3 * u(rng);
        p[2 * i] = clip(5000.0 * env * l + 1500.0 * lp[0]);
        p[2 * i + 1] = clip(5000.0 * env * r + 1500.0 * lp[1]);
    }
    return p;
}

std::vector<Signal> standardSignals(size_t frames) {
    std::vector<Signal> s;
    s.push_back({"silence", Pcm(frames * 2, 0)});
    s.push_back({"sine_100Hz_full", sine(frames, 100, 32000, 100, 32000)});
    // The levels are relative to 32768: 16384 is a half (-6 dB), 3277 a tenth (-20 dB) and 328 a
    // hundredth (-40 dB).
    s.push_back({"sine_1kHz_minus6dB", sine(frames, 1000, 16384, 1000, 16384)});
    s.push_back({"sine_5kHz_minus20dB", sine(frames, 5000, 3277, 5000, 3277)});
    s.push_back({"sine_12kHz_minus40dB", sine(frames, 12000, 328, 12000, 328)});
    s.push_back({"sine_19kHz_full", sine(frames, 19000, 30000, 19000, 30000)});
    s.push_back({"sine_440Hz_tiny", sine(frames, 440, 3, 440, 3)});
    s.push_back({"white_noise", whiteNoise(frames, 20000, 7)});
    s.push_back({"white_noise_full", whiteNoise(frames, 32768, 8)});
    s.push_back({"pink_noise", pinkNoise(frames, 30000, 9)});
    s.push_back({"square_100Hz_full", square(frames, 100)});
    s.push_back({"square_3kHz_full", square(frames, 3000)});
    s.push_back({"stereo_different", sine(frames, 440, 20000, 2500, 8000)});
    Pcm same = whiteNoise(frames, 12000, 11);
    // Overwrites right with left so that the channels match bit for bit, which leaves joint stereo
    // no difference signal to code.
    for (size_t i = 0; i < frames; ++i) same[2 * i + 1] = same[2 * i];
    s.push_back({"identical_channels", same});
    Pcm leftOnly = sine(frames, 700, 25000, 700, 0);
    s.push_back({"left_only", leftOnly});
    s.push_back({"music_like", musicLike(frames)});
    return s;
}

std::vector<uint8_t> toBytes(const Pcm& pcm) {
    std::vector<uint8_t> b(pcm.size() * 2);
    for (size_t i = 0; i < pcm.size(); ++i) {
        // Going through the unsigned type gives the bit pattern to split: -2 becomes 0xFFFE and is
        // stored as FE FF, whatever the byte order of the host.
        const uint16_t v = static_cast<uint16_t>(pcm[i]);
        b[2 * i] = static_cast<uint8_t>(v & 0xFF);
        b[2 * i + 1] = static_cast<uint8_t>(v >> 8);
    }
    return b;
}

std::string Settings::name() const {
    static const char* modes[] = {"mono", "dual", "stereo", "joint"};
    // The mask keeps the index inside the four names. Default settings give
    // "joint_f2_b16_sb8_snr_bp52", where f2 is the frequency index and not a rate.
    return std::string(modes[channelMode & 3]) + "_f" + std::to_string(frequency) + "_b" + std::to_string(blocks) +
           "_sb" + std::to_string(subBands) + (allocation ? "_snr" : "_loud") + "_bp" + std::to_string(bitPool);
}

Pcm leftChannel(const Pcm& stereo) {
    Pcm m(stereo.size() / 2);
    for (size_t i = 0; i < m.size(); ++i) m[i] = stereo[2 * i];
    return m;
}

std::vector<uint8_t> referenceEncode(const std::vector<uint8_t>& pcmBytes, const Settings& s) {
    sbc_t sbc;
    sbc_init(&sbc, 0);
    sbc.frequency = uint8_t(s.frequency);
    // libsbc takes the block count as an index: 4, 8, 12, 16 become 0, 1, 2, 3.
    sbc.blocks = uint8_t(s.blocks / 4 - 1);
    sbc.subbands = s.subBands == 8 ? SBC_SB_8 : SBC_SB_4;
    sbc.mode = uint8_t(s.channelMode);
    sbc.allocation = uint8_t(s.allocation);
    sbc.bitpool = uint8_t(s.bitPool);
    sbc.endian = SBC_LE;
    std::vector<uint8_t> out;
    uint8_t frame[1024];
    size_t pos = 0;
    const size_t block = s.pcmBytesPerFrame();
    // Input left over that is shorter than one frame's PCM (512 bytes at the default settings) is
    // dropped, not padded.
    while (pcmBytes.size() - pos >= block) {
        ssize_t written = 0;
        const ssize_t used = sbc_encode(&sbc, pcmBytes.data() + pos, block, frame, sizeof frame, &written);
        // An encoder error is not reported separately; the caller gets the frames made so far and
        // can tell only by the shorter output.
        if (used <= 0) break;
        pos += size_t(used);
        out.insert(out.end(), frame, frame + written);
    }
    sbc_finish(&sbc);
    return out;
}

Decoded referenceDecode(const std::vector<uint8_t>& sbcBytes) {
    Decoded d;
    sbc_t sbc;
    sbc_init(&sbc, 0);
    sbc.endian = SBC_LE;
    size_t pos = 0;
    uint8_t out[4096];
    // Success is assumed until a frame is refused, so an empty stream is ok with 0 frames.
    d.ok = true;
    while (pos < sbcBytes.size()) {
        size_t written = 0;
        const ssize_t used = sbc_decode(&sbc, sbcBytes.data() + pos, sbcBytes.size() - pos, out, sizeof out, &written);
        // A result of 0 must stop the loop as well, because pos would not move and the same bytes
        // would be tried for ever.
        if (used <= 0) {
            d.ok = false;
            d.error = "frame " + std::to_string(d.frames) + " at byte " + std::to_string(pos) + " refused (" +
                      std::to_string(used) + ")";
            break;
        }
        pos += size_t(used);
        ++d.frames;
        for (size_t i = 0; i + 1 < written; i += 2)
            d.pcm.push_back(static_cast<int16_t>(uint16_t(out[i] | (out[i + 1] << 8))));
    }
    sbc_finish(&sbc);
    return d;
}

namespace {

// Compares input frame i with decoded frame i + d. The caller must keep to + d within the decoded
// frames, as nothing is checked here.
double snrAt(const Pcm& input, const Pcm& decoded, int channels, size_t from, size_t to, size_t d) {
    double sig = 0, noise = 0;
    for (size_t i = from; i < to; ++i) {
        for (int ch = 0; ch < channels; ++ch) {
            const double x = input[channels * i + ch];
            const double y = decoded[channels * (i + d) + ch];
            sig += x * x;
            noise += (x - y) * (x - y);
        }
    }
    // An exact match, two silent signals included, would otherwise divide by zero.
    if (noise == 0) return std::numeric_limits<double>::infinity();
    return 10.0 * std::log10(sig / noise);
}

}  // namespace

double snrDb(const Pcm& input, const Pcm& decoded, int channels) {
    const size_t frames = std::min(input.size(), decoded.size()) / size_t(channels);
    // A decode that came out far too short fails any threshold this way. The check also keeps the
    // unsigned subtraction of maxDelay below from wrapping.
    if (frames < 2000) return -std::numeric_limits<double>::infinity();
    // Skips the first 400 frames and stops 300 before the end, so that even the largest delay
    // stays inside the decoded data: with 2000 frames, i ends at 1699 and i + d at 1999.
    const size_t maxDelay = 300, from = 400, to = frames - maxDelay;
    // The codec delay is found on a short stretch, then measured on all of it.
    const size_t probeEnd = std::min(to, from + 8192);
    size_t bestDelay = 0;
    double best = -std::numeric_limits<double>::infinity();
    for (size_t d = 0; d <= maxDelay; ++d) {
        const double snr = snrAt(input, decoded, channels, from, probeEnd, d);
        // The strict comparison keeps the smallest delay on a tie, and delay 0 when every score is
        // minus infinity, as for silent input that decodes to noise.
        if (snr > best) {
            best = snr;
            bestDelay = d;
        }
    }
    return snrAt(input, decoded, channels, from, to, bestDelay);
}

}  // namespace sbctest
