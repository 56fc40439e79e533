#pragma once
// Encodes whole SBC frames out of a byte buffer and predicts output sizes.
// Made stopped; `startWithConfig` makes a fresh encoder state. One thread at
// a time.
//
// Guarantees:
// - The bytes are those of one encoder taking every frame in order, however
//   the buffers are cut and however many parts a buffer is encoded in.
// - A buffer of 2 x kFramesPerPart frames or more is cut into up to
//   kMostParts parts (no more than the processors the process may run on),
//   encoded at once: the first on the calling thread, the others as tasks of
//   one process-wide queue. An SBC frame depends on nothing but its own
//   samples and the 9 x sub-bands samples of each channel before it, so each
//   part's encoder is first given the frame before the part (or silence, at
//   the start of the stream) and its output dropped. Every task has ended
//   before `encode` returns or throws: none touches the buffer, the output or
//   the encoder afterwards.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "common/ClientCommon/Music/SBCTranscoder.h"

class KXCoreSBCAPI;

class KXCoreSBCEncoder {
public:
    static constexpr size_t kFramesPerPart = 128;
    static constexpr size_t kMostParts = 4;

    KXCoreSBCEncoder() = default;
    ~KXCoreSBCEncoder();

    // Makes a fresh encoder state; false (and stopped) when the encoder
    // cannot be set up with the configuration.
    bool startWithConfig(const Music::SBC::Config& config);
    void stop();
    bool isStarted() const { return !apis_.empty(); }

    // SBC frames for the whole frames at the front of the data; `processed`
    // gets the PCM bytes they used. Empty optional when not started.
    std::optional<std::vector<uint8_t>> encodeDataProcessedLength(const std::vector<uint8_t>& data, size_t* processed);
    // The same over raw bytes, appending to `out`; false when not started.
    bool encode(const uint8_t* data, size_t length, size_t& processed, std::vector<uint8_t>& out);

    // (length / input block size) x output block size; 0 when not started.
    uint64_t outputLengthFromInputLength(uint64_t length) const;
    // The PCM bytes of the fewest whole frames that give at least LENGTH
    // bytes of SBC; 0 when not started.
    uint64_t inputLengthForOutputLength(uint64_t length) const;
    // Always 0: the block sizes are read from the API object.
    uint64_t inputBlockSize() const { return 0; }
    uint64_t outputBlockSize() const { return 0; }

private:
    struct Part;
    // An encoder for the next part of a buffer other than its first: a spare
    // one, or a new one while fewer than kMostParts exist; null when none.
    std::shared_ptr<KXCoreSBCAPI> encoderForPart(size_t part);

    Music::SBC::Config config_;
    // apis_[0] continues the stream: it encoded the last frame handed out.
    std::vector<std::shared_ptr<KXCoreSBCAPI>> apis_;
};
