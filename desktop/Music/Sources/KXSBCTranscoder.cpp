#include "desktop/Music/Sources/KXSBCTranscoder.h"

#include <algorithm>
#include <cstring>

#include "common/Logging/KXLog.h"

namespace {

void logError(const char* text) { KXLogError("[KXSBCTranscoder] %s", text); }

}  // namespace

std::shared_ptr<KXSBCTranscoder> KXSBCTranscoder::create(const Music::SBC::Config& config) {
    return std::shared_ptr<KXSBCTranscoder>(new KXSBCTranscoder(config));
}

KXSBCTranscoder::~KXSBCTranscoder() { stop(); }

bool KXSBCTranscoder::start() {
    stop();
    if (!encoder_.startWithConfig(config_)) return false;
    pcmBuffer_.clear();
    pcmBuffer_.reserve(kPCMBufferCapacity);
    sbcBuffer_.clear();
    sbcBuffer_.reserve(kSBCBufferCapacity);
    sbcRead_ = 0;
    pcmRead_ = 0;
    sbcEncoded_ = 0;
    pcmExpected_ = 0;
    sbcAnnounced_ = 0;
    announcedKnown_ = false;
    failed_ = false;
    sourceFailed_ = false;
    return true;
}

void KXSBCTranscoder::stop() {
    encoder_.stop();
    std::vector<uint8_t>().swap(pcmBuffer_);
    std::vector<uint8_t>().swap(sbcBuffer_);
    sbcRead_ = 0;
}

void KXSBCTranscoder::removeBytesFromBufferPriorToOffset(std::vector<uint8_t>& buffer, size_t offset) {
    if (offset >= buffer.size()) {
        buffer.clear();
        return;
    }
    std::memmove(buffer.data(), buffer.data() + offset, buffer.size() - offset);
    buffer.resize(buffer.size() - offset);
}

size_t KXSBCTranscoder::extractSBCDataToBufferLength(uint8_t* buffer, size_t length) {
    const size_t available = sbcBuffer_.size() - sbcRead_;
    const size_t n = available < length ? available : length;
    if (n) std::memcpy(buffer, sbcBuffer_.data() + sbcRead_, n);
    sbcRead_ += n;
    // Handed-out bytes leave the front of the buffer lazily, in one move.
    if (sbcRead_ == sbcBuffer_.size()) {
        sbcBuffer_.clear();
        sbcRead_ = 0;
    }
    return n;
}

int64_t KXSBCTranscoder::transcodeFromPCMStreamToBufferLength(const std::shared_ptr<Music::PCM::InputStream>& source,
                                                              uint8_t* buffer, size_t length) {
    if (failed_ || !isStarted() || !source) return -1;
    if (!announcedKnown_) {
        pcmExpected_ = source->getExpectedSize();
        sbcAnnounced_ = pcmExpected_ ? encoder_.outputLengthFromInputLength(pcmExpected_) : UINT64_MAX;
        announcedKnown_ = true;
    }
    size_t n = extractSBCDataToBufferLength(buffer, length);
    while (n < length) {
        // The announced size is reached: the stream ends there.
        if (sbcEncoded_ >= sbcAnnounced_) return int64_t(n);
        // Read until the PCM buffer holds the frames for the rest of the
        // caller's buffer, or kMinimumRead bytes, so that the encoder gets them
        // at once (at least one read; at most the buffer's capacity: it holds
        // less than one block after every encode). A failed read after some PCM
        // was read fails the stream once that PCM is encoded and handed out.
        if (sourceFailed_) {
            logError("Failed to read PCM data");
            failed_ = true;
            return -1;
        }
        const size_t target = size_t(
            std::clamp<uint64_t>(encoder_.inputLengthForOutputLength(length - n), kMinimumRead, kPCMBufferCapacity));
        const size_t held = pcmBuffer_.size();
        bool ended = false;
        do {
            const size_t before = pcmBuffer_.size();
            pcmBuffer_.resize(target);
            const int64_t got = source->read(pcmBuffer_.data() + before, target - before);
            if (got < 0 || uint64_t(got) > target - before) {
                pcmBuffer_.resize(before);
                sourceFailed_ = true;
                if (before > held) break;
                logError("Failed to read PCM data");
                failed_ = true;
                return -1;
            }
            pcmBuffer_.resize(before + size_t(got));
            pcmRead_ += uint64_t(got);
            ended = got == 0;
        } while (!ended && pcmBuffer_.size() < target);
        if (ended && sbcAnnounced_ != UINT64_MAX && sbcEncoded_ < sbcAnnounced_ && pcmRead_ < pcmExpected_ &&
            encoder_.outputLengthFromInputLength(pcmExpected_ - pcmRead_) == 0) {
            // The source ended less than one block short of its expected size:
            // the last frame is completed with silence, as if it had delivered it.
            const size_t shortfall = size_t(pcmExpected_ - pcmRead_);
            if (shortfall <= kPCMBufferCapacity - pcmBuffer_.size()) {
                pcmBuffer_.resize(pcmBuffer_.size() + shortfall, 0);
                pcmRead_ = pcmExpected_;
            }
        }
        if (sbcRead_) {
            removeBytesFromBufferPriorToOffset(sbcBuffer_, sbcRead_);
            sbcRead_ = 0;
        }
        const size_t sbcBefore = sbcBuffer_.size();
        size_t processed = 0;
        if (!encoder_.encode(pcmBuffer_.data(), pcmBuffer_.size(), processed, sbcBuffer_)) {
            logError("Failed to encode data");
            failed_ = true;
            return -1;
        }
        if (sbcBuffer_.size() == sbcBefore) {
            if (encoder_.outputLengthFromInputLength(pcmBuffer_.size()) > 0) {
                // A whole block went in and nothing came out.
                logError("Failed to encode data");
                failed_ = true;
                return -1;
            }
            if (ended) {
                if (sbcAnnounced_ != UINT64_MAX && sbcEncoded_ < sbcAnnounced_) {
                    // A whole block or more missing: never a short stream passed off
                    // as complete.
                    KXLogError("[KXSBCTranscoder] PCM data ended early (%llu of %llu SBC bytes)",
                               static_cast<unsigned long long>(sbcEncoded_),
                               static_cast<unsigned long long>(sbcAnnounced_));
                    failed_ = true;
                    return -1;
                }
                return int64_t(n);
            }
            continue;
        }
        uint64_t added = sbcBuffer_.size() - sbcBefore;
        if (sbcEncoded_ + added > sbcAnnounced_) {
            // PCM beyond the expected size: whole frames past the announced
            // total are dropped.
            added = sbcAnnounced_ - sbcEncoded_;
            sbcBuffer_.resize(sbcBefore + size_t(added));
        }
        sbcEncoded_ += added;
        removeBytesFromBufferPriorToOffset(pcmBuffer_, processed);
        n += extractSBCDataToBufferLength(buffer + n, length - n);
    }
    return int64_t(n);
}

std::shared_ptr<KXSBCTranscoderProxy> KXSBCTranscoderProxy::createPtr(std::shared_ptr<KXSBCTranscoder> transcoder) {
    if (!transcoder) return nullptr;
    return std::shared_ptr<KXSBCTranscoderProxy>(new KXSBCTranscoderProxy(std::move(transcoder)));
}

KXSBCTranscoderProxy::~KXSBCTranscoderProxy() {
    if (transcoder_) transcoder_->stop();
    if (source) source->close();
    transcoder_.reset();
}

bool KXSBCTranscoderProxy::open() {
    if (!Music::SBC::Transcoder::open()) return false;
    if (!transcoder_ || !transcoder_->start()) {
        close();
        return false;
    }
    return true;
}

void KXSBCTranscoderProxy::close() {
    if (transcoder_) transcoder_->stop();
    Music::SBC::Transcoder::close();
}

int64_t KXSBCTranscoderProxy::transcode(const std::shared_ptr<Music::PCM::InputStream>& src, uint8_t* buffer,
                                        size_t length) {
    if (!transcoder_) {
        KXLogExtended("[KXSBCInputStream] Error: invalid transcoder");
        return -1;
    }
    return transcoder_->transcodeFromPCMStreamToBufferLength(src, buffer, length);
}
