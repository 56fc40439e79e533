/*
 * Passes PCM from the source to the caller with the gain applied on the way, and guards the
 * analysis entry point so that doAnalyze() is not called with an empty stream.
 */
#include "common/ClientCommon/Music/ReplayGain.h"

namespace Music {

ReplayGainConverter::~ReplayGainConverter() {
    if (source) {
        source->close();
        source.reset();
    }
}

bool ReplayGainConverter::open() { return source && source->open(); }

void ReplayGainConverter::close() {
    if (source) source->close();
}

int64_t ReplayGainConverter::read(uint8_t* buffer, size_t length) {
    if (!source) return -1;
    const int64_t n = source->read(buffer, length);
    // The gain covers the smaller of n and length, so it cannot reach past the buffer: 4096 read
    // into 8192 bytes scales 4096. End (0) and failure (below 0) pass through unscaled.
    if (n > 0) applyGain(source->getConfig(), buffer, size_t(n) < length ? size_t(n) : length);
    return n;
}

uint64_t ReplayGainConverter::getOffset() { return source ? source->getOffset() : 0; }

Music::PCM::Config ReplayGainConverter::getConfig() const {
    return source ? source->getConfig() : Music::PCM::Config{0, 0};
}

uint64_t ReplayGainConverter::getExpectedSize() const { return source ? source->getExpectedSize() : 0; }

ReplayGainAnalyzer::AnalysisResult ReplayGainAnalyzer::analyze(const std::shared_ptr<Music::PCM::InputStream>& stream,
                                                               const KX::CancellationCallback& cancel) {
    if (!stream) return AnalysisResult::failure(kStreamFailed);
    return doAnalyze(stream, cancel);
}

}  // namespace Music
