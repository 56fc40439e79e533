#pragma once
// Decodes a local audio file to interleaved signed 16-bit little-endian PCM
// at a fixed format (2 channels at 44100 Hz unless asked otherwise), and
// tells in advance how many PCM bytes the file yields.
//
// Guarantees:
// - Accepted: linear PCM (little-endian), MP3, ALAC and AAC, in the
//   containers KXMediaFile reads. Anything else does not start.
// - A mono file gives the same samples on both output channels, at the
//   file's own level.
// - The expected length is known from `start` on whenever the container
//   states its length (from its packet table: edit lists, encoder delay and
//   padding taken off); otherwise `expectedOutputLength` measures it once
//   by decoding the whole file. A file whose sample rate changes in the
//   middle (MP3 and ADTS frames tell theirs) is measured by decoding too:
//   each part is converted to the output rate, so that its length holds. A file whose packets end well before the
//   length its header states (a truncated file) does not start.
// - Once the expected length is known, the decoded bytes keep exactly to
//   it: PCM past it is cut (AAC's padding), data that ends at most one
//   frame short is completed with silence, and data that ends more than one
//   frame short is a failure (-1), never a shorter stream that looks
//   complete. Any read error of the file is a failure too.
// - After a failure every read answers -1 until `start` is called again;
//   `start` restarts from the beginning.
// A decoder is used by one thread at a time; decoders share nothing.
// Nothing throws.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/ClientCommon/Music/PCMInputStream.h"

class KXMediaFile;
struct AVCodecContext;
struct AVStream;

class KXPCMDecoder {
public:
    static std::shared_ptr<KXPCMDecoder> create(const std::string& path,
                                                const Music::PCM::Config& config = Music::PCM::Config());
    ~KXPCMDecoder();
    KXPCMDecoder(const KXPCMDecoder&) = delete;
    KXPCMDecoder& operator=(const KXPCMDecoder&) = delete;

    // The length a track reader measured for the file: later starts keep to
    // it and measure nothing, so every stream of a reader yields the size the
    // reader announced, even when the file has changed since.
    void setExpectedOutputLength(uint64_t bytes);

    // Stops, then opens the file; false (and stopped) when it cannot be opened
    // or decoded, its format is not accepted, or it is protected.
    bool start();
    void stop();
    // Checks the file as `start` does (protection, an accepted format whose
    // decoder opens, a length that holds) and measures its length from the
    // packet table, opening the file once and decoding nothing. WHILEOPEN,
    // when given, is then called with the open file (its descriptor, its tags). False when
    // `start` would fail (see lastError, isProtected). Leaves the decoder
    // stopped; afterwards `probedOutputLength` is the length, when the packets
    // told it.
    bool probe(const std::function<void(const KXMediaFile& file)>& whileOpen = {});
    std::optional<uint64_t> probedOutputLength() const {
        return lengthKnown_ ? std::optional(expected_) : std::nullopt;
    }
    bool isStarted() const;

    // Up to `size` bytes of PCM into `buffer`: their count, 0 at the end of
    // the data, -1 on failure or when not started.
    int64_t decode(uint8_t* buffer, size_t size);
    // The same as a new buffer; no value on failure, empty at the end.
    std::optional<std::vector<uint8_t>> decodeWithSize(size_t size);

    // The PCM bytes the whole file yields; measured by a full decoding pass
    // when the container does not state its length. 0 when not started or
    // when that pass fails (see expectedOutputLengthFailed).
    uint64_t expectedOutputLength();
    bool expectedOutputLengthFailed() const { return lengthFailed_; }
    // PCM bytes delivered since `start`; 0 when not started.
    uint64_t currentOutputLength() const;

    // Whether the last start found protected content.
    bool isProtected() const { return protected_; }
    // Why the last start or read failed, as a sentence for people.
    const std::string& lastError() const { return lastError_; }

    const std::string& fileUrl() const { return path_; }
    const Music::PCM::Config& config() const { return config_; }
    uint32_t bytesPerFrame() const { return 2u * config_.numChannels; }

    // Whether FFmpeg's codec id (an AVCodecID) is an accepted format.
    static bool isInputFormatSupported(int codecId);

private:
    struct State;
    KXPCMDecoder(std::string path, const Music::PCM::Config& config);
    bool startInternal();
    bool measureFromPackets();
    bool measureFromPackets(KXMediaFile& file);
    bool openCodec(const AVStream* stream, AVCodecContext** context);
    bool decodeMore();
    bool convert(const void* frame);
    bool drainResampler();
    bool fail(const std::string& text);

    const std::string path_;
    const Music::PCM::Config config_;
    std::unique_ptr<State> state_;
    std::optional<uint64_t> givenLength_;
    uint64_t expected_ = 0;
    bool lengthKnown_ = false;
    bool lengthFailed_ = false;
    uint64_t current_ = 0;
    bool eof_ = true;
    bool failed_ = false;
    bool protected_ = false;
    std::string lastError_;
};

// A decoder as a Music::PCM::InputStream: `open` starts it (from the
// beginning), `close` stops it, `read` decodes.
class KXPCMInputStream : public Music::PCM::InputStream {
public:
    // Null for a null decoder.
    static std::shared_ptr<KXPCMInputStream> createPtr(std::shared_ptr<KXPCMDecoder> decoder);
    ~KXPCMInputStream() override;

    bool open() override;
    void close() override;
    int64_t read(uint8_t* buffer, size_t length) override;
    uint64_t getOffset() override;
    Music::PCM::Config getConfig() const override;
    uint64_t getExpectedSize() const override;

    const std::shared_ptr<KXPCMDecoder>& decoder() const { return decoder_; }

private:
    explicit KXPCMInputStream(std::shared_ptr<KXPCMDecoder> decoder) : decoder_(std::move(decoder)) {}
    std::shared_ptr<KXPCMDecoder> decoder_;
};
