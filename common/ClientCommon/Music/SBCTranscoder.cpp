/*
 * Pulls PCM from the source through transcode() and counts the bytes it delivers.
 */
#include "common/ClientCommon/Music/SBCTranscoder.h"

namespace Music {
namespace SBC {

Transcoder::~Transcoder() {
    if (source) {
        source->close();
        source.reset();
    }
}

bool Transcoder::open() {
    if (!source || !source->open()) return false;
    // Reset only after the source opened; a failed open() leaves the old count. It counts
    // transcode()'s output, not the source's position.
    offset_ = 0;
    return true;
}

void Transcoder::close() {
    if (source) source->close();
}

int64_t Transcoder::read(uint8_t* buffer, size_t length) {
    if (!source) return -1;
    const int64_t n = transcode(source, buffer, length);
    if (n > 0) offset_ += uint64_t(n);
    return n;
}

uint64_t Transcoder::getOffset() { return offset_; }

}  // namespace SBC
}  // namespace Music
