#include "desktop/Music/Sources/KXCoreSBCEncoder.h"

#include "desktop/Music/Sources/KXCoreSBCAPI.h"

KXCoreSBCEncoder::~KXCoreSBCEncoder() { stop(); }

bool KXCoreSBCEncoder::startWithConfig(const Music::SBC::Config& config) {
  stop();
  auto api = std::make_shared<KXCoreSBCAPI>();
  // A failed start leaves the encoder stopped.
  if (api->init(config) != 0) return false;
  api_ = std::move(api);
  return true;
}

void KXCoreSBCEncoder::stop() { api_.reset(); }

bool KXCoreSBCEncoder::encode(const uint8_t* data, size_t length, size_t& processed,
                              std::vector<uint8_t>& out) {
  processed = 0;
  if (!api_) return false;
  const uint64_t block = api_->getInputBlockSize();
  if (block == 0) return true;
  const size_t window = api_->getInputBufferSize() ? api_->getInputBufferSize() : 5120;
  while (length - processed >= block) {
    const size_t rest = length - processed;
    size_t consumed = 0, produced = 0;
    const uint8_t* frame = nullptr;
    api_->encode(data + processed, rest < window ? rest : window, consumed, frame, produced);
    if (frame && produced) out.insert(out.end(), frame, frame + produced);
    processed += consumed;
    if (consumed == 0 && produced == 0) break;
  }
  return true;
}

std::optional<std::vector<uint8_t>> KXCoreSBCEncoder::encodeDataProcessedLength(
    const std::vector<uint8_t>& data, size_t* processed) {
  std::vector<uint8_t> out;
  size_t used = 0;
  const bool started = encode(data.data(), data.size(), used, out);
  if (processed) *processed = used;
  if (!started) return std::nullopt;
  return out;
}

uint64_t KXCoreSBCEncoder::outputLengthFromInputLength(uint64_t length) const {
  if (!api_ || api_->getInputBlockSize() == 0) return 0;
  return length / api_->getInputBlockSize() * api_->getOutputBlockSize();
}
