#pragma once
// An SBC stream read out of a PCM source.
//
// The caller sets `source` directly (it may stay empty). `open` fails
// without a source or when the source does not open, and otherwise resets
// the offset; `read` answers -1 without a source, else what `transcode`
// answers, counting delivered bytes in the offset. The destructor closes
// and releases the source.

#include <cstdint>
#include <memory>

#include "common/ClientCommon/Music/PCMInputStream.h"

namespace Music {
namespace SBC {

// An SBC stream's parameters, as indices of the frame header.
struct Config {
    int32_t frequency = 2;         // 0 16000, 1 32000, 2 44100, 3 48000 Hz
    int32_t blocks = 3;            // 0..3: 4, 8, 12, 16 blocks
    int32_t channelMode = 3;       // 0 mono, 1 dual channel, 2 stereo, 3 joint stereo
    int32_t allocationMethod = 1;  // 0 loudness, 1 SNR
    int32_t subBands = 1;          // 0: 4 sub-bands, other: 8
    uint8_t bitPool = 52;
};

class Transcoder : public Music::AudioInputStream {
public:
    ~Transcoder() override;

    bool open() override;
    void close() override;
    int64_t read(uint8_t* buffer, size_t length) override;
    uint64_t getOffset() override;

    virtual int64_t transcode(const std::shared_ptr<Music::PCM::InputStream>& source, uint8_t* buffer,
                              size_t length) = 0;

    std::shared_ptr<Music::PCM::InputStream> source;

protected:
    uint64_t offset_ = 0;
};

}  // namespace SBC
}  // namespace Music
