#pragma once
// Pulls PCM from a Music::PCM::InputStream, encodes it and fills the
// caller's buffer with SBC bytes.
//
// Guarantees:
// - A read fills the caller's buffer completely except at the end of the
//   stream; the SBC byte total is floor(PCM bytes / input block) x output
//   block (a remainder shorter than one block is never encoded).
// - A PCM read error or an encoder failure makes that read answer -1, and
//   every later read too until the transcoder is started again: a failed
//   stream is never passed off as a complete, shorter one.
// - The stream keeps to the size the track reader announces, the output
//   length of the source's expected size (when the source states one). A
//   source that ends less than one input block short of its expected size
//   (a decoder's count that is off by a few frames) has its last frame
//   completed with silence; one that ends a whole block or more short fails
//   the stream like a read error. PCM beyond the expected size is not
//   encoded.
// - A read takes from the source until its PCM buffer holds the frames for
//   the rest of the caller's buffer (at least kMinimumRead bytes, at most
//   kPCMBufferCapacity) or the source ends, and encodes them at once. A PCM
//   read error after some PCM was read fails the stream once the frames of
//   that PCM are handed out.
// - `start` makes a fresh encoder state; `stop` frees it and the buffers.
// One thread at a time.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/ClientCommon/Music/PCMInputStream.h"
#include "common/ClientCommon/Music/SBCTranscoder.h"
#include "desktop/Music/Sources/KXCoreSBCEncoder.h"

class KXSBCTranscoder {
public:
    // Enough PCM for the encoder to take in parts at once (KXCoreSBCEncoder).
    static constexpr size_t kPCMBufferCapacity = 512 * 1024;
    // The least PCM a read asks the source for.
    static constexpr size_t kMinimumRead = 32768;
    static constexpr size_t kSBCBufferCapacity = 128 * 1024;

    // Keeps the configuration (the track reader's unless given) and makes
    // its encoder, not started.
    static std::shared_ptr<KXSBCTranscoder> create(const Music::SBC::Config& config = Music::SBC::Config());
    ~KXSBCTranscoder();

    bool start();
    void stop();
    bool isStarted() const { return encoder_.isStarted(); }

    int64_t transcodeFromPCMStreamToBufferLength(const std::shared_ptr<Music::PCM::InputStream>& source,
                                                 uint8_t* buffer, size_t length);
    size_t extractSBCDataToBufferLength(uint8_t* buffer, size_t length);
    static void removeBytesFromBufferPriorToOffset(std::vector<uint8_t>& buffer, size_t offset);

    const Music::SBC::Config& config() const { return config_; }
    const std::vector<uint8_t>* pcmBuffer() const { return isStarted() ? &pcmBuffer_ : nullptr; }
    const std::vector<uint8_t>* sbcBuffer() const { return isStarted() ? &sbcBuffer_ : nullptr; }
    const KXCoreSBCEncoder& encoder() const { return encoder_; }

private:
    explicit KXSBCTranscoder(const Music::SBC::Config& config) : config_(config) {}

    const Music::SBC::Config config_;
    KXCoreSBCEncoder encoder_;
    std::vector<uint8_t> pcmBuffer_, sbcBuffer_;
    size_t sbcRead_ = 0;  // bytes of sbcBuffer_ already handed out
    // PCM bytes read and SBC bytes encoded since start; the source's expected
    // size (read on the first read, 0 when it states none) and the SBC total
    // announced for it (UINT64_MAX when unknown).
    uint64_t pcmRead_ = 0;
    uint64_t sbcEncoded_ = 0;
    uint64_t pcmExpected_ = 0;
    uint64_t sbcAnnounced_ = 0;
    bool announcedKnown_ = false;
    bool failed_ = false;
    bool sourceFailed_ = false;  // a read failed after some PCM: the stream fails once that is out
};

// The transcoder as a Music::SBC::Transcoder (and so a KX::InputStream).
class KXSBCTranscoderProxy : public Music::SBC::Transcoder {
public:
    // An empty pointer for a null transcoder.
    static std::shared_ptr<KXSBCTranscoderProxy> createPtr(std::shared_ptr<KXSBCTranscoder> transcoder);
    ~KXSBCTranscoderProxy() override;

    bool open() override;
    void close() override;
    int64_t transcode(const std::shared_ptr<Music::PCM::InputStream>& source, uint8_t* buffer, size_t length) override;

    const std::shared_ptr<KXSBCTranscoder>& transcoder() const { return transcoder_; }

private:
    explicit KXSBCTranscoderProxy(std::shared_ptr<KXSBCTranscoder> t) : transcoder_(std::move(t)) {}
    std::shared_ptr<KXSBCTranscoder> transcoder_;
};
