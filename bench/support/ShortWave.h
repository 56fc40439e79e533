#pragma once
// A short WAV file for the fixtures of the benchmarks: SAMPLES of a quiet
// tone, 8 kHz mono 16-bit PCM, its shape chosen by SEED. Header-only.

#include <cstddef>
#include <cstdint>
#include <string>

namespace benchsupport {

inline std::string shortWave(uint32_t samples, std::size_t seed) {
    std::string bytes = "RIFF";
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    auto u16 = [&](uint16_t v) {
        for (int i = 0; i < 2; ++i) bytes += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    u32(36 + samples * 2);
    bytes += "WAVEfmt ";
    u32(16), u16(1), u16(1), u32(8000), u32(16000), u16(2), u16(16);
    bytes += "data";
    u32(samples * 2);
    for (uint32_t i = 0; i < samples; ++i) u16(static_cast<uint16_t>(((i * (seed % 7 + 1)) % 64) * 16));
    return bytes;
}

}  // namespace benchsupport
