#pragma once
// PCM streams: interleaved signed 16-bit little-endian samples.

#include <cstdint>

#include "common/ClientCommon/Music/InputStream.h"

namespace Music {
namespace PCM {

struct Config {
    uint8_t numChannels = 2;
    uint32_t sampleRate = 44100;
};

class InputStream : public Music::AudioInputStream {
public:
    virtual Config getConfig() const = 0;
    // The total bytes the stream is expected to deliver.
    virtual uint64_t getExpectedSize() const = 0;
};

}  // namespace PCM
}  // namespace Music
