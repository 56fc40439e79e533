#pragma once
// The FFmpeg side of track artwork: the bytes of the picture embedded in an
// audio file, and a small thumbnail decoded and scaled from such bytes.
//
// Embedded pictures are FFmpeg's attached pictures (streams with the
// attached-picture disposition): ID3 picture frames of MP3 files and cover
// atoms of MP4/M4A files alike, and the pictures KXEmbeddedPicture reads from
// the tag's own bytes, which finds those FFmpeg passes over (a WebP cover) or
// cuts short (an ID3v2.3 tag unsynchronised as a whole). They are offered to
// the caller one after the other until it takes one: a picture FFmpeg misses,
// cuts short, or one over the limit or that does not decode leaves the next
// one its chance.
//
// Guarantees:
// - Files and bytes are untrusted. Files are opened through KXMediaFile,
//   headers only: nothing is decoded to open them.
// - Bounded work and memory: artwork over kMaxArtworkBytes is refused, and
//   so is a picture whose header states more than kMaxPixels pixels, before
//   it is decoded. JPEG pictures are decoded at a reduced size (1/2, 1/4 or
//   1/8) when they are large, so a 50-megapixel cover costs about a
//   megapixel; a JPEG the reduced decode does not take (CMYK) is decoded
//   again at full size within kMaxDecodedPixels; other pictures over
//   kMaxDecodedPixels are refused. The full decoded picture lives only
//   inside thumbnailOfData. A progressive JPEG keeps every coefficient of
//   the picture at full size while it decodes (about 3 bytes a pixel, 6
//   without colour subsampling) whatever the reduction: decodeCost counts
//   them, and thumbnailOfData reserves that cost from the budget it is
//   given before it decodes, waiting for it when the budget is taken.
// - JPEG, PNG, BMP, GIF (its first frame), TIFF (its first page) and WebP
//   (a still picture) bytes are decoded, recognised by their own signature
//   (not by the container's word for them). A picture that fails to decode
//   gives no thumbnail, never a black or partly painted one: a TIFF whose
//   compression FFmpeg does not decode (JPEG) is refused from its header.
// - Nothing throws; every failure is "no value" (a thumbnail's: an error
//   that says why). Any thread; calls share nothing but the budget they
//   are given.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "desktop/Music/Sources/Artwork/KXArtworkMemoryBudget.h"
#include "platform/base/Expected.h"
#include "platform/ui/ImageView.h"

class KXArtworkDecoder {
public:
    static constexpr std::size_t kMaxArtworkBytes = 16 * 1024 * 1024;
    static constexpr uint64_t kMaxPixels = 100'000'000;
    static constexpr uint64_t kMaxDecodedPixels = 16'000'000;
    // The longer side of a thumbnail; pictures must be larger than this in
    // both directions to be used.
    static constexpr int kThumbnailSide = 100;

    enum class Format { JPEG, PNG, BMP, GIF, TIFF, WebP };
    struct Header {
        Format format;
        int width = 0, height = 0;
        // False for a coding the decoders here leave unpainted without an
        // error (a TIFF compressed with JPEG): it never gives a thumbnail.
        bool decodes = true;
        // JPEG: the frame's components, bytes per sample, whether it is
        // progressive, and how many 8 x 8 blocks its components hold at
        // full size, counted as the decoder counts them (whole MCUs).
        int components = 0;
        int bytesPerSample = 1;
        bool progressive = false;
        uint64_t blocks = 0;
    };

    // Why bytes give no thumbnail: the codes of kErrorDomain's errors,
    // whose message says it for people.
    static constexpr const char* kErrorDomain = "KXArtworkDecoder";
    enum ErrorCode {
        NotAPicture = 1,  // no picture of the formats above, or empty
        TooSmall,         // kThumbnailSide or fewer pixels in a direction
        TooLarge,         // over kMaxArtworkBytes, kMaxPixels or kMaxDecodedPixels
        Undecodable,      // a coding not decoded, or bytes that do not decode
        OverBudget,       // its decode needs more than the whole budget
        Cancelled,        // the budget was cancelled before it decoded
    };

    // The most pictures of one file offered.
    static constexpr int kMaxPicturesOffered = 8;

    // Takes a picture's bytes (makes its thumbnail, say) and answers whether
    // it took them.
    using Offer = std::function<bool(const std::vector<uint8_t>& picture)>;

    // Offers the pictures embedded in the audio file at PATH to OFFER until
    // it takes one, in this order: FFmpeg's attached pictures in stream order
    // that end as their format ends (looksWhole); then the pictures
    // KXEmbeddedPicture reads from the tag itself; last FFmpeg's that look
    // cut short. Pictures over kMaxArtworkBytes are passed over, and so are
    // bytes offered before; at most kMaxPicturesOffered are offered. Answers
    // whether one was taken: false for a file that cannot be opened, has no
    // picture, or none that OFFER took.
    static bool offerArtworkAtPath(const std::string& path, const Offer& offer);

    // The bytes of the first picture offerArtworkAtPath offers; none when it
    // offers none.
    static std::optional<std::vector<uint8_t>> artworkDataAtPath(const std::string& path);

    // Whether DATA ends where its format says it ends: a JPEG with its
    // end-of-image marker, a PNG with its IEND chunk, a GIF with its trailer,
    // a WebP or BMP at least as long as its header states; a TIFF, whose end
    // no header states, always. False for bytes that are not a picture.
    static bool looksWhole(const std::vector<uint8_t>& data);

    // The format and size that the picture's own header states; none for
    // bytes that are not a picture of those formats with a readable header.
    static std::optional<Header> headerOfData(const std::vector<uint8_t>& data);

    // A bound of the memory that decoding a picture of HEADER, DATA_SIZE
    // bytes long, LOWRES times halved, takes at its peak: the decoder's copies
    // of the bytes, the decoded frame (every plane counted at the size of
    // the first, at the widest sample any of the formats decodes to), a
    // progressive JPEG's coefficients, and the contexts and the scaler.
    static uint64_t decodeCost(const Header& header, int lowres, std::size_t dataSize);

    // The thumbnail of encoded picture bytes: the longer side exactly
    // kThumbnailSide pixels, proportions kept (each side rounded, at least
    // 1), scaled with a high-quality filter. An error (kErrorDomain) for
    // bytes that are not a picture or do not decode, for a picture of
    // kThumbnailSide or fewer pixels in either direction, and for one over
    // the limits above. With a BUDGET, each decode first reserves its
    // decodeCost from it, waiting while it does not fit (never while it
    // holds another reservation); a cost over the whole budget, or a budget
    // cancelled, gives an error without decoding.
    static platform::Expected<platform::ui::Picture> thumbnailOfData(const std::vector<uint8_t>& data,
                                                                     KXArtworkMemoryBudget* budget = nullptr);
};
