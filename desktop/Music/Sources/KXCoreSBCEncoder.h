#pragma once
// Encodes whole SBC frames out of a byte buffer and predicts output sizes.
// Made stopped; `startWithConfig` makes a fresh encoder state. One thread at
// a time.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "common/ClientCommon/Music/SBCTranscoder.h"

class KXCoreSBCAPI;

class KXCoreSBCEncoder {
 public:
  KXCoreSBCEncoder() = default;
  ~KXCoreSBCEncoder();

  // Makes a fresh encoder state; false (and stopped) when the encoder
  // cannot be set up with the configuration.
  bool startWithConfig(const Music::SBC::Config& config);
  void stop();
  bool isStarted() const { return api_ != nullptr; }

  // SBC frames for the whole frames at the front of the data; `processed`
  // gets the PCM bytes they used. Empty optional when not started.
  std::optional<std::vector<uint8_t>> encodeDataProcessedLength(const std::vector<uint8_t>& data,
                                                                size_t* processed);
  // The same over raw bytes, appending to `out`; false when not started.
  bool encode(const uint8_t* data, size_t length, size_t& processed, std::vector<uint8_t>& out);

  // (length / input block size) x output block size; 0 when not started.
  uint64_t outputLengthFromInputLength(uint64_t length) const;
  // Always 0: the block sizes are read from the API object.
  uint64_t inputBlockSize() const { return 0; }
  uint64_t outputBlockSize() const { return 0; }

 private:
  std::shared_ptr<KXCoreSBCAPI> api_;
};
