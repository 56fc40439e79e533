#include "desktop/Music/Sources/KXPCMDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/intreadwrite.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cstring>

#include "desktop/Music/Sources/KXMediaFile.h"
#include "common/Logging/KXLog.h"

namespace {

constexpr const char* kTag = "KXPCMDecoder";
// The most PCM a file may announce (about 3 years of stereo at 44.1 kHz);
// anything beyond is a damaged header, not music.
constexpr __int128 kMaxOutputBytes = __int128(1) << 52;

std::string ffError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

std::string quoted(const std::string& path) { return "'" + path + "'"; }

// Converted PCM waiting to be delivered. Unlike a vector it leaves new room
// uninitialised: every byte is written by the resampler before it is read.
class PCMBuffer {
public:
    uint8_t* data() { return bytes_.get(); }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    void clear() { size_ = 0; }
    void resize(size_t size) {
        if (size > capacity_) {
            const size_t capacity = std::max(size, capacity_ * 2);
            auto bigger = std::make_unique_for_overwrite<uint8_t[]>(capacity);
            if (size_) std::memcpy(bigger.get(), bytes_.get(), size_);
            bytes_ = std::move(bigger);
            capacity_ = capacity;
        }
        size_ = size;
    }

private:
    std::unique_ptr<uint8_t[]> bytes_;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

// The sample rate a packet's own frame header states (MP3, ADTS AAC); 0
// when the codec keeps none in its packets or the header is not valid.
int packetSampleRate(AVCodecID codec, const uint8_t* data, int size) {
    if (!data || size < 4 || data[0] != 0xFF) return 0;
    if (codec == AV_CODEC_ID_MP3 && (data[1] & 0xE0) == 0xE0) {
        static const int kRates[4][3] = {{11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}, {44100, 48000, 32000}};
        const int version = (data[1] >> 3) & 3, index = (data[2] >> 2) & 3;
        return index < 3 ? kRates[version][index] : 0;
    }
    if (codec == AV_CODEC_ID_AAC && (data[1] & 0xF6) == 0xF0) {
        static const int kRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                       22050, 16000, 12000, 11025, 8000,  7350};
        const int index = (data[2] >> 2) & 0xF;
        return index < 13 ? kRates[index] : 0;
    }
    return 0;
}

}  // namespace

struct KXPCMDecoder::State {
    std::unique_ptr<KXMediaFile> file;
    AVStream* stream = nullptr;
    AVCodecContext* codec = nullptr;
    SwrContext* resampler = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    // The resampler's input as it was set up.
    int inRate = 0;
    int inFormat = -1;
    AVChannelLayout inLayout{};
    PCMBuffer pending;  // converted PCM not yet delivered
    size_t pendingAt = 0;
    bool draining = false;

    ~State() {
        av_channel_layout_uninit(&inLayout);
        swr_free(&resampler);
        avcodec_free_context(&codec);
        av_packet_free(&packet);
        av_frame_free(&frame);
    }
};

bool KXPCMDecoder::isInputFormatSupported(int codecId) {
    switch (static_cast<AVCodecID>(codecId)) {
        case AV_CODEC_ID_PCM_U8:
        case AV_CODEC_ID_PCM_S8:
        case AV_CODEC_ID_PCM_S16LE:
        case AV_CODEC_ID_PCM_S24LE:
        case AV_CODEC_ID_PCM_S32LE:
        case AV_CODEC_ID_PCM_F32LE:
        case AV_CODEC_ID_PCM_F64LE:
        case AV_CODEC_ID_MP3:
        case AV_CODEC_ID_ALAC:
        case AV_CODEC_ID_AAC:
        case AV_CODEC_ID_AAC_LATM: return true;
        default: return false;
    }
}

std::shared_ptr<KXPCMDecoder> KXPCMDecoder::create(const std::string& path, const Music::PCM::Config& config) {
    return std::shared_ptr<KXPCMDecoder>(new KXPCMDecoder(path, config));
}

KXPCMDecoder::KXPCMDecoder(std::string path, const Music::PCM::Config& config)
    : path_(std::move(path)), config_(config) {}

KXPCMDecoder::~KXPCMDecoder() { stop(); }

void KXPCMDecoder::setExpectedOutputLength(uint64_t bytes) { givenLength_ = bytes; }

bool KXPCMDecoder::isStarted() const { return state_ != nullptr; }

uint64_t KXPCMDecoder::currentOutputLength() const { return state_ ? current_ : 0; }

void KXPCMDecoder::stop() {
    state_.reset();
    eof_ = true;
}

bool KXPCMDecoder::fail(const std::string& text) {
    lastError_ = text;
    KXLogError("[%s] %s", kTag, text.c_str());
    return false;
}

bool KXPCMDecoder::start() {
    stop();
    protected_ = false;
    lastError_.clear();
    if (!startInternal()) {
        stop();
        return false;
    }
    current_ = 0;
    eof_ = false;
    failed_ = false;
    return true;
}

bool KXPCMDecoder::startInternal() {
    KXLogExtended("[%s] start: %s", kTag, path_.c_str());
    if (config_.numChannels < 1 || config_.numChannels > 2 || config_.sampleRate < 8000 || config_.sampleRate > 384000)
        return fail("unsupported output format");
    lengthFailed_ = false;
    lengthKnown_ = givenLength_.has_value();
    expected_ = givenLength_.value_or(0);
    // Measured before the decoding context opens, so that the two never hold
    // the container's packet index at the same time.
    if (!lengthKnown_ && !measureFromPackets()) return false;
    auto state = std::make_unique<State>();
    auto opened = KXMediaFile::open(path_);
    if (!opened) return fail(opened.error().message);
    state->file = std::move(opened).value();
    if (state->file->hasProtectedContent()) {
        protected_ = true;
        return fail(quoted(path_) + " is protected");
    }
    state->stream = state->file->audioStream();
    if (!state->stream) return fail(quoted(path_) + " holds no audio");
    state->packet = av_packet_alloc();
    state->frame = av_frame_alloc();
    if (!state->packet || !state->frame) return fail("out of memory");
    if (!openCodec(state->stream, &state->codec)) return false;
    state_ = std::move(state);
    return true;
}

bool KXPCMDecoder::openCodec(const AVStream* stream, AVCodecContext** context) {
    const AVCodecParameters* par = stream->codecpar;
    if (!isInputFormatSupported(par->codec_id))
        return fail(quoted(path_) + ": unsupported format: 0x" +
                    [&] {
                        char hex[16];
                        std::snprintf(hex, sizeof hex, "%X", unsigned(par->codec_id));
                        return std::string(hex);
                    }() +
                    " (" + avcodec_get_name(par->codec_id) + ")");
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    *context = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (!*context) return fail("no decoder for " + quoted(path_));
    int r = avcodec_parameters_to_context(*context, par);
    if (r >= 0) {
        (*context)->pkt_timebase = stream->time_base;
        r = avcodec_open2(*context, codec, nullptr);
    }
    if (r < 0) return fail("cannot start decoding " + quoted(path_) + " (" + ffError(r) + ")");
    return true;
}

bool KXPCMDecoder::probe(const std::function<void(const KXMediaFile& file)>& whileOpen) {
    stop();
    protected_ = false;
    lastError_.clear();
    lengthFailed_ = false;
    lengthKnown_ = false;
    expected_ = 0;
    if (config_.numChannels < 1 || config_.numChannels > 2 || config_.sampleRate < 8000 || config_.sampleRate > 384000)
        return fail("unsupported output format");
    auto opened = KXMediaFile::open(path_);
    if (!opened) return fail(opened.error().message);
    KXMediaFile& file = *opened.value();
    if (!measureFromPackets(file)) return false;
    AVCodecContext* codec = nullptr;
    const bool decodable = openCodec(file.audioStream(), &codec);
    avcodec_free_context(&codec);
    if (!decodable) return false;
    if (whileOpen) whileOpen(file);
    return true;
}

// The output length from the container's packet table, read without
// decoding: the packets' durations less the samples the demuxer marks to
// skip (encoder delay, priming) or discard (padding), and no more than the
// length the container states. Leaves the length unknown when packets carry
// no durations.
bool KXPCMDecoder::measureFromPackets() {
    auto opened = KXMediaFile::open(path_);
    if (!opened) return fail(opened.error().message);
    return measureFromPackets(*opened.value());
}

bool KXPCMDecoder::measureFromPackets(KXMediaFile& opened) {
    KXMediaFile* const file = &opened;
    if (file->hasProtectedContent()) {
        protected_ = true;
        return fail(quoted(path_) + " is protected");
    }
    const AVStream* st = file->audioStream();
    if (!st) return fail(quoted(path_) + " holds no audio");
    // A format that is not accepted is reported by the opening that follows,
    // without reading the whole file first.
    if (!isInputFormatSupported(st->codecpar->codec_id)) return true;
    const int64_t rate = st->codecpar->sample_rate;
    const AVRational tb = st->time_base;
    if (rate <= 0 || tb.num <= 0 || tb.den <= 0) return true;
    AVPacket* packet = av_packet_alloc();
    if (!packet) return fail("out of memory");
    __int128 total = 0, trimmed = 0;
    int64_t longest = 0;
    bool durations = true, encrypted = false, rateChanges = false;
    int firstRate = 0;
    int r;
    while ((r = av_read_frame(file->context(), packet)) >= 0) {
        if (packet->stream_index == st->index) {
            if (packet->duration <= 0) durations = false;
            if (const int packetRate = packetSampleRate(st->codecpar->codec_id, packet->data, packet->size)) {
                if (!firstRate) firstRate = packetRate;
                if (packetRate != firstRate) rateChanges = true;
            }
            total += packet->duration > 0 ? packet->duration : 0;
            if (packet->duration > longest) longest = packet->duration;
            size_t size = 0;
            if (const uint8_t* skip = av_packet_get_side_data(packet, AV_PKT_DATA_SKIP_SAMPLES, &size);
                skip && size >= 8)
                trimmed += int64_t(AV_RL32(skip)) + int64_t(AV_RL32(skip + 4));
            if (av_packet_get_side_data(packet, AV_PKT_DATA_ENCRYPTION_INFO, &size)) encrypted = true;
        }
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    if (encrypted) {
        protected_ = true;
        return fail(quoted(path_) + " is protected");
    }
    if (r != AVERROR_EOF || file->ioFailed() || file->context()->pb->error < 0)
        return fail("cannot read " + quoted(path_) + " (" + ffError(r != AVERROR_EOF ? r : AVERROR(EIO)) + ")");
    if (file->isTruncatedWave())
        return fail(quoted(path_) + " is truncated: it holds less audio than its header states");
    // The sample rate changes in the middle (parts joined without re-encoding):
    // the container's figures count in one rate only, so the length is measured
    // by decoding, where each part is converted to the output rate.
    if (rateChanges) return true;
    const bool stated = st->duration > 0 && st->duration != AV_NOPTS_VALUE &&
                        file->context()->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE;
    // A container that states its length and whose packets all tell theirs,
    // but fall short of it by more than a packet, has lost its end.
    if (stated && durations && total + longest < st->duration) {
        return fail(quoted(path_) + " is truncated: its audio ends at " +
                    std::to_string(double(int64_t(total)) * tb.num / tb.den) + " of " +
                    std::to_string(double(st->duration) * tb.num / tb.den) + " seconds");
    }
    if (!durations) return true;  // measured by decoding, when asked for
    // Seconds x tb.den x rate, then output frames rounded up.
    __int128 length = total * tb.num * rate - trimmed * tb.den;
    if (stated && __int128(st->duration) * tb.num * rate < length) length = __int128(st->duration) * tb.num * rate;
    if (length < 0) length = 0;
    const __int128 scale = __int128(tb.den) * rate;
    const __int128 frames = (length * config_.sampleRate + scale - 1) / scale;
    const __int128 bytes = frames * bytesPerFrame();
    if (bytes > kMaxOutputBytes) return fail(quoted(path_) + " states an impossible length");
    expected_ = uint64_t(bytes);
    lengthKnown_ = true;
    return true;
}

uint64_t KXPCMDecoder::expectedOutputLength() {
    if (!state_) return 0;
    if (lengthKnown_ || lengthFailed_) return expected_;
    KXLogExtended("[%s] %s: calculating output length manually", kTag, path_.c_str());
    auto counter = create(path_, config_);
    uint64_t total = 0;
    if (counter->start()) {
        std::vector<uint8_t> buffer(8192 * bytesPerFrame());
        for (;;) {
            const int64_t n = counter->decode(buffer.data(), buffer.size());
            if (n <= 0) {
                lengthFailed_ = n < 0;
                break;
            }
            total += uint64_t(n);
        }
    } else {
        lengthFailed_ = true;
    }
    if (lengthFailed_) {
        lastError_ = counter->lastError();
        return 0;
    }
    expected_ = total;
    lengthKnown_ = true;
    return expected_;
}

bool KXPCMDecoder::convert(const void* decoded) {
    const AVFrame* frame = static_cast<const AVFrame*>(decoded);
    State& s = *state_;
    AVChannelLayout layout{};
    if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || frame->ch_layout.nb_channels <= 0)
        av_channel_layout_default(&layout, frame->ch_layout.nb_channels > 0 ? frame->ch_layout.nb_channels : 1);
    else if (av_channel_layout_copy(&layout, &frame->ch_layout) < 0)
        return fail("out of memory");
    if (!s.resampler || s.inRate != frame->sample_rate || s.inFormat != frame->format ||
        av_channel_layout_compare(&s.inLayout, &layout) != 0) {
        // A change of format in the middle of a file: finish what the old set-up holds.
        if (s.resampler && !drainResampler()) {
            av_channel_layout_uninit(&layout);
            return false;
        }
        swr_free(&s.resampler);
        AVChannelLayout out{};
        av_channel_layout_default(&out, config_.numChannels);
        int r = swr_alloc_set_opts2(&s.resampler, &out, AV_SAMPLE_FMT_S16, int(config_.sampleRate), &layout,
                                    AVSampleFormat(frame->format), frame->sample_rate, 0, nullptr);
        av_channel_layout_uninit(&out);
        // Mono goes to every output channel at full level, as a mono recording
        // plays on two speakers (the default mix would lower it by 3 dB).
        if (r >= 0 && layout.nb_channels == 1 && config_.numChannels == 2) {
            const double fullLevel[2] = {1.0, 1.0};
            r = swr_set_matrix(s.resampler, fullLevel, 1);
        }
        if (r < 0 || swr_init(s.resampler) < 0) {
            av_channel_layout_uninit(&layout);
            return fail("cannot convert the audio of " + quoted(path_));
        }
        av_channel_layout_uninit(&s.inLayout);
        s.inLayout = layout;
        s.inRate = frame->sample_rate;
        s.inFormat = frame->format;
    } else {
        av_channel_layout_uninit(&layout);
    }
    const int room = swr_get_out_samples(s.resampler, frame->nb_samples);
    if (room < 0) return fail("cannot convert the audio of " + quoted(path_));
    const size_t at = s.pending.size();
    s.pending.resize(at + size_t(room) * bytesPerFrame());
    uint8_t* out = s.pending.data() + at;
    const int got =
        swr_convert(s.resampler, &out, room, const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
    if (got < 0) return fail("cannot convert the audio of " + quoted(path_));
    s.pending.resize(at + size_t(got) * bytesPerFrame());
    return true;
}

bool KXPCMDecoder::drainResampler() {
    State& s = *state_;
    if (!s.resampler) return true;
    for (;;) {
        const int room = swr_get_out_samples(s.resampler, 0);
        if (room <= 0) return true;
        const size_t at = s.pending.size();
        s.pending.resize(at + size_t(room) * bytesPerFrame());
        uint8_t* out = s.pending.data() + at;
        const int got = swr_convert(s.resampler, &out, room, nullptr, 0);
        if (got < 0) return fail("cannot convert the audio of " + quoted(path_));
        s.pending.resize(at + size_t(got) * bytesPerFrame());
        if (got == 0) return true;
    }
}

// Decodes until some PCM is pending or the data has ended; false on failure.
bool KXPCMDecoder::decodeMore() {
    State& s = *state_;
    s.pending.clear();
    s.pendingAt = 0;
    for (;;) {
        int r = avcodec_receive_frame(s.codec, s.frame);
        if (r == 0) {
            const bool converted = convert(s.frame);
            av_frame_unref(s.frame);
            if (!converted) return false;
            if (!s.pending.empty()) return true;
            continue;
        }
        if (r == AVERROR_EOF) {
            if (!drainResampler()) return false;
            eof_ = true;
            return true;
        }
        if (r == AVERROR_INVALIDDATA) continue;  // a damaged packet gives no audio; the length check sees it
        if (r != AVERROR(EAGAIN)) return fail("cannot decode " + quoted(path_) + " (" + ffError(r) + ")");
        r = av_read_frame(s.file->context(), s.packet);
        if (r < 0) {
            if (r != AVERROR_EOF || s.file->ioFailed() || s.file->context()->pb->error < 0)
                return fail("cannot read " + quoted(path_) + " (" + ffError(r != AVERROR_EOF ? r : AVERROR(EIO)) + ")");
            avcodec_send_packet(s.codec, nullptr);  // drain the decoder
            continue;
        }
        if (s.packet->stream_index != s.stream->index) {
            av_packet_unref(s.packet);
            continue;
        }
        r = avcodec_send_packet(s.codec, s.packet);
        av_packet_unref(s.packet);
        if (r < 0 && r != AVERROR_INVALIDDATA && r != AVERROR(EAGAIN))
            return fail("cannot decode " + quoted(path_) + " (" + ffError(r) + ")");
    }
}

int64_t KXPCMDecoder::decode(uint8_t* buffer, size_t size) {
    if (!state_) {
        KXLogError("[%s] %s: decoding: not started", kTag, path_.c_str());
        return -1;
    }
    if (failed_ || !buffer) return -1;
    size_t want = size;
    if (lengthKnown_ && want > expected_ - current_) want = size_t(expected_ - current_);
    State& s = *state_;
    size_t filled = 0;
    while (filled < want) {
        if (s.pendingAt < s.pending.size()) {
            const size_t n = std::min(want - filled, s.pending.size() - s.pendingAt);
            std::memcpy(buffer + filled, s.pending.data() + s.pendingAt, n);
            s.pendingAt += n;
            filled += n;
            continue;
        }
        if (eof_) break;
        if (!decodeMore()) {
            failed_ = true;
            return -1;
        }
    }
    if (filled < want && lengthKnown_) {
        // The data has ended before the expected length.
        const uint64_t shortBy = expected_ - current_ - filled;
        if (shortBy > bytesPerFrame()) {
            failed_ = true;
            fail(quoted(path_) + ": the audio data ends early, at " + std::to_string(current_ + filled) + " of " +
                 std::to_string(expected_) + " bytes");
            return -1;
        }
        const size_t pad = std::min(want - filled, size_t(shortBy));
        std::memset(buffer + filled, 0, pad);
        filled += pad;
    }
    current_ += filled;
    return int64_t(filled);
}

std::optional<std::vector<uint8_t>> KXPCMDecoder::decodeWithSize(size_t size) {
    std::vector<uint8_t> bytes(size);
    const int64_t n = decode(bytes.data(), size);
    if (n < 0) return std::nullopt;
    bytes.resize(size_t(n));
    return bytes;
}

std::shared_ptr<KXPCMInputStream> KXPCMInputStream::createPtr(std::shared_ptr<KXPCMDecoder> decoder) {
    if (!decoder) return nullptr;
    return std::shared_ptr<KXPCMInputStream>(new KXPCMInputStream(std::move(decoder)));
}

KXPCMInputStream::~KXPCMInputStream() {
    if (decoder_) decoder_->stop();
}

bool KXPCMInputStream::open() { return decoder_ && decoder_->start(); }

void KXPCMInputStream::close() {
    if (decoder_) decoder_->stop();
}

int64_t KXPCMInputStream::read(uint8_t* buffer, size_t length) {
    if (!decoder_) {
        KXLogExtended("[KXPCMInputStream] Error: invalid decoder");
        return -1;
    }
    const int64_t n = decoder_->decode(buffer, length);
    if (n < 0) KXLogError("[KXPCMInputStream] Failed to read PCM data");
    return n;
}

uint64_t KXPCMInputStream::getOffset() { return decoder_ ? decoder_->currentOutputLength() : 0; }

Music::PCM::Config KXPCMInputStream::getConfig() const {
    return decoder_ ? decoder_->config() : Music::PCM::Config{0, 0};
}

uint64_t KXPCMInputStream::getExpectedSize() const { return decoder_ ? decoder_->expectedOutputLength() : 0; }
