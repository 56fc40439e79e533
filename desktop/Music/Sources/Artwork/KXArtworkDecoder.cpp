#include "desktop/Music/Sources/Artwork/KXArtworkDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>

#include "common/Logging/KXLog.h"
#include "desktop/Music/Sources/Artwork/KXEmbeddedPicture.h"
#include "desktop/Music/Sources/KXMediaFile.h"

namespace {

// A reduced JPEG decode keeps at least this many pixels on the longer side,
// so that the scaler still has several source pixels per thumbnail pixel.
constexpr int kMinReducedSide = 2 * KXArtworkDecoder::kThumbnailSide;
// FFmpeg's JPEG decoder reduces by at most 2^3.
constexpr int kMaxLowres = 3;
// What the decode cost counts beside the pixels: the codec's and scaler's
// contexts and tables, the scaler's lines and the thumbnail; the rows and
// columns a frame's planes may be padded by; the bytes of one 8 x 8 block
// of a progressive JPEG's coefficients (64 of 16 bits, and one byte of its
// last non-zero place); the most bytes a pixel of the other formats is
// decoded to (16-bit RGBA), twice, for a decoder's own canvas beside the
// frame (WebP's lossless one, GIF's).
constexpr uint64_t kFixedDecodeCost = 4 << 20;
constexpr uint64_t kFramePadding = 64;
constexpr uint64_t kCoefficientBlockBytes = 64 * 2 + 1;
constexpr uint64_t kOtherBytesPerPixel = 2 * 8;

uint32_t be16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }
uint32_t be32(const uint8_t* p) { return be16(p) << 16 | be16(p + 2); }
uint32_t le16(const uint8_t* p) { return uint32_t(p[1]) << 8 | p[0]; }
uint32_t le32(const uint8_t* p) { return le16(p + 2) << 16 | le16(p); }

bool isStartOfFrame(uint8_t marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

bool isProgressive(uint8_t marker) { return marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE; }

// The components, sample size, coding and blocks of the start-of-frame
// segment at AT (its size already read into HEADER). A segment cut short or
// with sampling factors the decoder refuses counts as the largest it could
// be: four components, each sampled in full.
void describeJpegFrame(const std::vector<uint8_t>& d, std::size_t at, KXArtworkDecoder::Header& header) {
    constexpr int kMaxComponents = 4;
    header.progressive = isProgressive(d[at + 1]);
    header.bytesPerSample = at + 4 < d.size() && d[at + 4] > 8 ? 2 : 1;
    const uint64_t width = uint64_t(header.width), height = uint64_t(header.height);
    const std::size_t count = at + 9 < d.size() ? d[at + 9] : 0;
    int h[kMaxComponents] = {}, v[kMaxComponents] = {};
    int hMax = 1, vMax = 1;
    bool valid = count >= 1 && count <= kMaxComponents && at + 10 + 3 * count <= d.size();
    for (std::size_t i = 0; valid && i < count; ++i) {
        h[i] = d[at + 11 + 3 * i] >> 4;
        v[i] = d[at + 11 + 3 * i] & 0x0F;
        valid = h[i] >= 1 && h[i] <= 4 && v[i] >= 1 && v[i] <= 4;
        hMax = std::max(hMax, h[i]);
        vMax = std::max(vMax, v[i]);
    }
    if (!valid) {
        header.components = kMaxComponents;
        header.blocks = kMaxComponents * ((width + 7) / 8 + 4) * ((height + 7) / 8 + 4);
        return;
    }
    header.components = int(count);
    const uint64_t mcuColumns = (width + 8 * uint64_t(hMax) - 1) / (8 * uint64_t(hMax));
    const uint64_t mcuRows = (height + 8 * uint64_t(vMax) - 1) / (8 * uint64_t(vMax));
    header.blocks = 0;
    for (std::size_t i = 0; i < count; ++i) header.blocks += mcuColumns * mcuRows * uint64_t(h[i]) * uint64_t(v[i]);
}

// The size in the first start-of-frame segment, walking the segments by
// their lengths (so the thumbnails inside EXIF segments are skipped).
std::optional<KXArtworkDecoder::Header> jpegHeader(const std::vector<uint8_t>& d) {
    std::size_t at = 2;
    while (at + 4 <= d.size()) {
        if (d[at] != 0xFF) return std::nullopt;
        const uint8_t marker = d[at + 1];
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {  // no length
            at += 2;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9) return std::nullopt;  // scan or end before any frame
        const std::size_t length = be16(&d[at + 2]);
        if (length < 2) return std::nullopt;
        if (isStartOfFrame(marker)) {
            if (length < 7 || at + 9 > d.size()) return std::nullopt;
            KXArtworkDecoder::Header header{KXArtworkDecoder::Format::JPEG, int(be16(&d[at + 7])),
                                            int(be16(&d[at + 5]))};
            describeJpegFrame(d, at, header);
            return header;
        }
        at += 2 + length;
    }
    return std::nullopt;
}

std::optional<KXArtworkDecoder::Header> pngHeader(const std::vector<uint8_t>& d) {
    if (d.size() < 24 || std::memcmp(&d[12], "IHDR", 4) != 0) return std::nullopt;
    const uint32_t width = be32(&d[16]), height = be32(&d[20]);
    if (width > 0x7FFFFFFF || height > 0x7FFFFFFF) return std::nullopt;
    return KXArtworkDecoder::Header{KXArtworkDecoder::Format::PNG, int(width), int(height)};
}

std::optional<KXArtworkDecoder::Header> bmpHeader(const std::vector<uint8_t>& d) {
    if (d.size() < 26) return std::nullopt;
    const uint32_t infoSize = le32(&d[14]);
    if (infoSize == 12)
        return KXArtworkDecoder::Header{KXArtworkDecoder::Format::BMP, int(le16(&d[18])), int(le16(&d[20]))};
    const int32_t width = int32_t(le32(&d[18])), height = int32_t(le32(&d[22]));
    if (width <= 0 || height == INT32_MIN) return std::nullopt;
    return KXArtworkDecoder::Header{KXArtworkDecoder::Format::BMP, width, height < 0 ? -height : height};
}

using Format = KXArtworkDecoder::Format;
using Header = KXArtworkDecoder::Header;

// The logical screen of a GIF: what its first frame is decoded to.
std::optional<Header> gifHeader(const std::vector<uint8_t>& d) {
    if (d.size() < 10) return std::nullopt;
    return Header{Format::GIF, int(le16(&d[6])), int(le16(&d[8]))};
}

// Whether FFmpeg's TIFF decoder decodes strips of COMPRESSION: none, CCITT
// (RLE, group 3, group 4), LZW, Deflate (both codes) and PackBits. Others,
// JPEG above all, it leaves unpainted without an error, which would show
// as a black picture.
bool tiffCompressionDecodes(uint32_t compression) {
    switch (compression) {
        case 1:
        case 2:
        case 3:
        case 4:
        case 5:
        case 8:
        case 32773:
        case 32946: return true;
        default: return false;
    }
}

// ImageWidth (256), ImageLength (257) and Compression (259) of a TIFF's
// first directory.
std::optional<Header> tiffHeader(const std::vector<uint8_t>& d) {
    if (d.size() < 8) return std::nullopt;
    const bool little = d[0] == 'I';
    auto u16 = [&](std::size_t at) { return little ? le16(&d[at]) : be16(&d[at]); };
    auto u32 = [&](std::size_t at) { return little ? le32(&d[at]) : be32(&d[at]); };
    if (u16(2) != 42) return std::nullopt;
    const std::size_t directory = u32(4);
    if (directory > d.size() - 2) return std::nullopt;
    const std::size_t entries = u16(directory);
    if (entries > (d.size() - directory - 2) / 12) return std::nullopt;
    uint32_t width = 0, height = 0, compression = 1;
    for (std::size_t i = 0; i < entries; ++i) {
        const std::size_t at = directory + 2 + i * 12;
        const uint32_t tag = u16(at), type = u16(at + 2);
        if (tag != 256 && tag != 257 && tag != 259) continue;
        const uint32_t value = type == 3 ? u16(at + 8) : type == 4 ? u32(at + 8) : 0;  // SHORT or LONG
        (tag == 256 ? width : tag == 257 ? height : compression) = value;
    }
    if (width == 0 || height == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF) return std::nullopt;
    return Header{Format::TIFF, int(width), int(height), tiffCompressionDecodes(compression)};
}

// The canvas of a WebP: from its VP8 (lossy), VP8L (lossless) or VP8X
// (extended) chunk, the first after the RIFF header.
std::optional<Header> webpHeader(const std::vector<uint8_t>& d) {
    if (d.size() < 30 || std::memcmp(&d[8], "WEBP", 4) != 0) return std::nullopt;
    auto le24 = [&](std::size_t at) { return uint32_t(d[at]) | uint32_t(d[at + 1]) << 8 | uint32_t(d[at + 2]) << 16; };
    if (std::memcmp(&d[12], "VP8 ", 4) == 0) {
        if (d[23] != 0x9D || d[24] != 0x01 || d[25] != 0x2A) return std::nullopt;
        return Header{Format::WebP, int(le16(&d[26]) & 0x3FFF), int(le16(&d[28]) & 0x3FFF)};
    }
    if (std::memcmp(&d[12], "VP8L", 4) == 0) {
        if (d[20] != 0x2F) return std::nullopt;
        const uint32_t bits = le32(&d[21]);
        return Header{Format::WebP, int((bits & 0x3FFF) + 1), int(((bits >> 14) & 0x3FFF) + 1)};
    }
    if (std::memcmp(&d[12], "VP8X", 4) == 0) return Header{Format::WebP, int(le24(24) + 1), int(le24(27) + 1)};
    return std::nullopt;
}

// The JPEG reduction (a power of two) that keeps the longer side at least
// kMinReducedSide and the decoded pixels within the limit, if one does.
std::optional<int> lowresFor(const KXArtworkDecoder::Header& header) {
    const int max = header.format == KXArtworkDecoder::Format::JPEG ? kMaxLowres : 0;
    const int longer = std::max(header.width, header.height);
    int lowres = 0;
    while (lowres < max && (longer >> (lowres + 1)) >= kMinReducedSide) ++lowres;
    while (true) {
        const uint64_t w = uint64_t(header.width + (1 << lowres) - 1) >> lowres;
        const uint64_t h = uint64_t(header.height + (1 << lowres) - 1) >> lowres;
        if (w * h <= KXArtworkDecoder::kMaxDecodedPixels) return lowres;
        if (lowres == max) return std::nullopt;
        ++lowres;
    }
}

struct CodecDeleter {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct ScalerDeleter {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;

const char* formatName(KXArtworkDecoder::Format format) {
    switch (format) {
        case KXArtworkDecoder::Format::JPEG: return "JPEG";
        case KXArtworkDecoder::Format::PNG: return "PNG";
        case KXArtworkDecoder::Format::BMP: return "BMP";
        case KXArtworkDecoder::Format::GIF: return "GIF";
        case KXArtworkDecoder::Format::TIFF: return "TIFF";
        case KXArtworkDecoder::Format::WebP: return "WebP";
    }
    return "picture";
}

AVCodecID codecOf(KXArtworkDecoder::Format format) {
    switch (format) {
        case KXArtworkDecoder::Format::JPEG: return AV_CODEC_ID_MJPEG;
        case KXArtworkDecoder::Format::PNG: return AV_CODEC_ID_PNG;
        case KXArtworkDecoder::Format::BMP: return AV_CODEC_ID_BMP;
        case KXArtworkDecoder::Format::GIF: return AV_CODEC_ID_GIF;
        case KXArtworkDecoder::Format::TIFF: return AV_CODEC_ID_TIFF;
        case KXArtworkDecoder::Format::WebP: return AV_CODEC_ID_WEBP;
    }
    return AV_CODEC_ID_NONE;
}

// One frame of DATA decoded, LOWRES times halved; null when it does not decode.
FramePtr decode(const std::vector<uint8_t>& data, const KXArtworkDecoder::Header& header, int lowres) {
    const AVCodec* codec = avcodec_find_decoder(codecOf(header.format));
    if (!codec) return nullptr;
    std::unique_ptr<AVCodecContext, CodecDeleter> context(avcodec_alloc_context3(codec));
    if (!context) return nullptr;
    context->max_pixels = int64_t(KXArtworkDecoder::kMaxPixels);
    context->lowres = lowres;
    context->thread_count = 1;
    // Damage fails the decode instead of being painted over. TIFF's decoder
    // would take every tag it does not know (a resolution unit) for damage.
    context->err_recognition = AV_EF_CRCCHECK | AV_EF_BITSTREAM;
    if (header.format != KXArtworkDecoder::Format::TIFF) context->err_recognition |= AV_EF_EXPLODE;
    if (avcodec_open2(context.get(), codec, nullptr) < 0) return nullptr;
    std::unique_ptr<AVPacket, PacketDeleter> packet(av_packet_alloc());
    FramePtr frame(av_frame_alloc());
    if (!packet || !frame || av_new_packet(packet.get(), int(data.size())) < 0) return nullptr;
    std::memcpy(packet->data, data.data(), data.size());
    packet->flags |= AV_PKT_FLAG_KEY;
    if (avcodec_send_packet(context.get(), packet.get()) < 0) return nullptr;
    avcodec_send_packet(context.get(), nullptr);
    if (avcodec_receive_frame(context.get(), frame.get()) < 0) return nullptr;
    if (frame->width <= 0 || frame->height <= 0 || frame->format < 0) return nullptr;
    return frame;
}

// The full-range JPEG formats under their plain names (the scaler warns on
// the old ones); FULL tells the range.
AVPixelFormat plainFormat(AVPixelFormat format, bool& full) {
    switch (format) {
        case AV_PIX_FMT_YUVJ420P: full = true; return AV_PIX_FMT_YUV420P;
        case AV_PIX_FMT_YUVJ422P: full = true; return AV_PIX_FMT_YUV422P;
        case AV_PIX_FMT_YUVJ444P: full = true; return AV_PIX_FMT_YUV444P;
        case AV_PIX_FMT_YUVJ440P: full = true; return AV_PIX_FMT_YUV440P;
        case AV_PIX_FMT_YUVJ411P: full = true; return AV_PIX_FMT_YUV411P;
        default: return format;
    }
}

std::optional<platform::ui::Picture> scale(const AVFrame& frame, int width, int height) {
    bool full = frame.color_range == AVCOL_RANGE_JPEG;
    const AVPixelFormat source = plainFormat(AVPixelFormat(frame.format), full);
    std::unique_ptr<SwsContext, ScalerDeleter> scaler(
        sws_getContext(frame.width, frame.height, source, width, height, AV_PIX_FMT_RGBA,
                       SWS_LANCZOS | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr));
    if (!scaler) return std::nullopt;
    const int* coefficients = sws_getCoefficients(SWS_CS_DEFAULT);
    sws_setColorspaceDetails(scaler.get(), coefficients, full ? 1 : 0, coefficients, 1, 0, 1 << 16, 1 << 16);
    uint8_t* planes[4] = {};
    int strides[4] = {};
    if (av_image_alloc(planes, strides, width, height, AV_PIX_FMT_RGBA, 64) < 0) return std::nullopt;
    std::unique_ptr<uint8_t, decltype(&av_free)> owned(planes[0], &av_free);
    if (sws_scale(scaler.get(), frame.data, frame.linesize, 0, frame.height, planes, strides) != height)
        return std::nullopt;
    platform::ui::Picture picture;
    picture.width = width;
    picture.height = height;
    picture.rgba.resize(std::size_t(width) * std::size_t(height) * 4);
    for (int y = 0; y < height; ++y)
        std::memcpy(&picture.rgba[std::size_t(y) * std::size_t(width) * 4], planes[0] + std::ptrdiff_t(y) * strides[0],
                    std::size_t(width) * 4);
    return picture;
}

// The pictures of one file offered to the caller: each distinct one once,
// at most kMaxPicturesOffered of them, until the caller takes one.
class Offering {
public:
    explicit Offering(const KXArtworkDecoder::Offer& offer) : offer_(offer) {}

    void offer(const std::vector<uint8_t>& picture) {
        if (done()) return;
        const std::pair<std::size_t, std::size_t> key{
            picture.size(), std::hash<std::string_view>()(
                                std::string_view(reinterpret_cast<const char*>(picture.data()), picture.size()))};
        if (std::find(offered_.begin(), offered_.end(), key) != offered_.end()) return;
        offered_.push_back(key);
        taken_ = offer_(picture);
    }
    bool taken() const { return taken_; }
    // Taken, or offered as many as may be.
    bool done() const { return taken_ || offered_.size() >= std::size_t(KXArtworkDecoder::kMaxPicturesOffered); }

private:
    const KXArtworkDecoder::Offer& offer_;
    std::vector<std::pair<std::size_t, std::size_t>> offered_;
    bool taken_ = false;
};

}  // namespace

bool KXArtworkDecoder::offerArtworkAtPath(const std::string& path, const Offer& offer) {
    const auto opened = KXMediaFile::open(path, KXMediaFile::Reading::HeadersOnly);
    if (!opened) return false;
    const auto& file = *opened;
    Offering offering(offer);
    std::vector<std::vector<uint8_t>> cut;
    const AVFormatContext* context = file->context();
    for (unsigned i = 0; i < context->nb_streams && !offering.done(); ++i) {
        const AVStream* stream = context->streams[i];
        if (!(stream->disposition & AV_DISPOSITION_ATTACHED_PIC)) continue;
        const AVPacket& picture = stream->attached_pic;
        if (picture.size <= 0 || !picture.data) continue;
        if (std::size_t(picture.size) > kMaxArtworkBytes) {
            KXLogInfo("[KXArtworksProvider] Artwork of %d bytes is too large to use", picture.size);
            continue;
        }
        std::vector<uint8_t> bytes(picture.data, picture.data + picture.size);
        if (looksWhole(bytes))
            offering.offer(bytes);
        else
            cut.push_back(std::move(bytes));
    }
    // FFmpeg passes over pictures whose type it does not know (WebP ones),
    // and cuts those of a tag unsynchronised as a whole short.
    if (!offering.done())
        KXEmbeddedPicture::offerPicturesOf(*file, [&](const std::vector<uint8_t>& bytes) {
            offering.offer(bytes);
            return offering.done();
        });
    for (const auto& bytes : cut) {
        if (offering.done()) break;
        KXLogInfo("[KXArtworksProvider] Artwork of %zu bytes looks cut short", bytes.size());
        offering.offer(bytes);
    }
    return offering.taken();
}

std::optional<std::vector<uint8_t>> KXArtworkDecoder::artworkDataAtPath(const std::string& path) {
    std::optional<std::vector<uint8_t>> first;
    offerArtworkAtPath(path, [&first](const std::vector<uint8_t>& picture) {
        first = picture;
        return true;
    });
    return first;
}

bool KXArtworkDecoder::looksWhole(const std::vector<uint8_t>& d) {
    const auto header = headerOfData(d);
    if (!header) return false;
    const std::size_t n = d.size();  // at least the header's bytes
    switch (header->format) {
        case Format::JPEG: return d[n - 2] == 0xFF && d[n - 1] == 0xD9;
        case Format::PNG: return n >= 8 + 12 && std::memcmp(&d[n - 8], "IEND", 4) == 0;
        case Format::GIF: return d[n - 1] == 0x3B;
        case Format::WebP: return uint64_t(le32(&d[4])) + 8 <= n;
        case Format::BMP: return le32(&d[2]) <= n;
        case Format::TIFF: return true;
    }
    return false;
}

std::optional<KXArtworkDecoder::Header> KXArtworkDecoder::headerOfData(const std::vector<uint8_t>& data) {
    static const uint8_t kPNG[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (data.size() >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) return jpegHeader(data);
    if (data.size() >= 8 && std::memcmp(data.data(), kPNG, 8) == 0) return pngHeader(data);
    if (data.size() >= 2 && data[0] == 'B' && data[1] == 'M') return bmpHeader(data);
    if (data.size() >= 6 && (std::memcmp(data.data(), "GIF87a", 6) == 0 || std::memcmp(data.data(), "GIF89a", 6) == 0))
        return gifHeader(data);
    if (data.size() >= 4 && (std::memcmp(data.data(), "II*\0", 4) == 0 || std::memcmp(data.data(), "MM\0*", 4) == 0))
        return tiffHeader(data);
    if (data.size() >= 12 && std::memcmp(data.data(), "RIFF", 4) == 0 && std::memcmp(&data[8], "WEBP", 4) == 0)
        return webpHeader(data);
    return std::nullopt;
}

uint64_t KXArtworkDecoder::decodeCost(const Header& header, int lowres, std::size_t dataSize) {
    const uint64_t step = uint64_t(1) << lowres;
    const uint64_t width = (uint64_t(header.width) + step - 1) / step + kFramePadding;
    const uint64_t height = (uint64_t(header.height) + step - 1) / step + kFramePadding;
    // The packet's copy of the bytes, and the JPEG decoder's copy of a scan
    // without its stuffing (the other decoders' inflate buffers are smaller).
    uint64_t cost = 2 * (uint64_t(dataSize) + AV_INPUT_BUFFER_PADDING_SIZE) + kFixedDecodeCost;
    if (header.format == Format::JPEG) {
        cost += width * height * uint64_t(std::max(1, header.components)) * uint64_t(header.bytesPerSample);
        if (header.progressive) cost += header.blocks * kCoefficientBlockBytes;
    } else {
        cost += width * height * kOtherBytesPerPixel;
    }
    return cost;
}

namespace {

platform::Error artworkError(KXArtworkDecoder::ErrorCode code, std::string message) {
    return platform::Error{KXArtworkDecoder::kErrorDomain, code, std::move(message)};
}

std::string megabytes(uint64_t bytes) { return std::to_string((bytes + (1 << 20) - 1) >> 20) + " MB"; }

std::string sizeText(const KXArtworkDecoder::Header& header) {
    return std::to_string(header.width) + " x " + std::to_string(header.height);
}

// DATA decoded LOWRES times halved and scaled to WIDTH x HEIGHT, once
// BUDGET (if any) has given it the decode's cost; held while it decodes.
platform::Expected<platform::ui::Picture> decodeAndScale(const std::vector<uint8_t>& data,
                                                         const KXArtworkDecoder::Header& header, int lowres, int width,
                                                         int height, KXArtworkMemoryBudget* budget) {
    std::optional<KXArtworkMemoryBudget::Reservation> reservation;
    if (budget) {
        const uint64_t cost = KXArtworkDecoder::decodeCost(header, lowres, data.size());
        if (cost > budget->total())
            return artworkError(KXArtworkDecoder::OverBudget,
                                "decoding its " + sizeText(header) + " pixels needs " + megabytes(cost) +
                                    ", more than the " + megabytes(budget->total()) + " the covers may take at once");
        reservation = budget->reserve(cost);
        if (!reservation)
            return artworkError(KXArtworkDecoder::Cancelled, "the covers stopped being decoded before it was");
    }
    FramePtr frame = decode(data, header, lowres);
    if (!frame)
        return artworkError(KXArtworkDecoder::Undecodable,
                            "its " + std::to_string(data.size()) + " bytes do not decode as " + sizeText(header) +
                                (header.progressive ? " progressive" : "") + " " + formatName(header.format));
    auto picture = scale(*frame, width, height);
    if (!picture) return artworkError(KXArtworkDecoder::Undecodable, "its decoded pixels could not be scaled");
    return std::move(*picture);
}

}  // namespace

platform::Expected<platform::ui::Picture> KXArtworkDecoder::thumbnailOfData(const std::vector<uint8_t>& data,
                                                                            KXArtworkMemoryBudget* budget) {
    if (data.empty()) return artworkError(NotAPicture, "it is empty");
    if (data.size() > kMaxArtworkBytes)
        return artworkError(TooLarge, "its " + std::to_string(data.size()) + " bytes are over the " +
                                          megabytes(kMaxArtworkBytes) + " a cover may have");
    const auto header = headerOfData(data);
    if (!header) return artworkError(NotAPicture, "it is no JPEG, PNG, BMP, GIF, TIFF or WebP picture");
    if (header->width <= kThumbnailSide || header->height <= kThumbnailSide)
        return artworkError(TooSmall, "its " + sizeText(*header) + " pixels are too few: a cover needs more than " +
                                          std::to_string(kThumbnailSide) + " on each side");
    if (!header->decodes)
        return artworkError(Undecodable, "it is a TIFF in a compression the decoder leaves unpainted");
    if (uint64_t(header->width) * uint64_t(header->height) > kMaxPixels)
        return artworkError(TooLarge, "its " + sizeText(*header) + " pixels are over the " +
                                          std::to_string(kMaxPixels / 1'000'000) + " megapixels a cover may have");
    const auto lowres = lowresFor(*header);
    if (!lowres)
        return artworkError(TooLarge, "its " + sizeText(*header) + " pixels are over the " +
                                          std::to_string(kMaxDecodedPixels / 1'000'000) + " megapixels a " +
                                          formatName(header->format) + " cover is decoded at");
    const double d = double(std::max(header->width, header->height)) / kThumbnailSide;
    const int width = std::max(1, int(std::lround(header->width / d)));
    const int height = std::max(1, int(std::lround(header->height / d)));
    auto picture = decodeAndScale(data, *header, *lowres, width, height, budget);
    // The reduced decode is not offered for every JPEG (CMYK ones): the full
    // size, when it is within the limit, is the second try.
    if (!picture && picture.error().code == Undecodable && *lowres > 0 &&
        uint64_t(header->width) * uint64_t(header->height) <= kMaxDecodedPixels)
        picture = decodeAndScale(data, *header, 0, width, height, budget);
    return picture;
}
