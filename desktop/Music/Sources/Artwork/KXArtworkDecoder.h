#pragma once
// The FFmpeg side of track artwork: the bytes of the picture embedded in an
// audio file, and a small thumbnail decoded and scaled from such bytes.
//
// Embedded pictures are FFmpeg's attached pictures (streams with the
// attached-picture disposition): ID3 picture frames of MP3 files and cover
// atoms of MP4/M4A files alike. The first one in stream order is taken; a
// file where FFmpeg finds none is read again by KXEmbeddedPicture, which
// finds the pictures FFmpeg passes over (a WebP cover).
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
//   inside thumbnailOfData.
// - JPEG, PNG, BMP, GIF (its first frame), TIFF (its first page) and WebP
//   (a still picture) bytes are decoded, recognised by their own signature
//   (not by the container's word for them). A picture that fails to decode
//   gives no thumbnail, never a black or partly painted one: a TIFF whose
//   compression FFmpeg does not decode (JPEG) is refused from its header.
// - Nothing throws; every failure is "no value". Any thread; calls share
//   nothing.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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
    };

    // The bytes of the first attached picture of the audio file at PATH;
    // none for a file that cannot be opened, has no attached picture or one
    // over kMaxArtworkBytes.
    static std::optional<std::vector<uint8_t>> artworkDataAtPath(const std::string& path);

    // The format and size that the picture's own header states; none for
    // bytes that are not a picture of those formats with a readable header.
    static std::optional<Header> headerOfData(const std::vector<uint8_t>& data);

    // The thumbnail of encoded picture bytes: the longer side exactly
    // kThumbnailSide pixels, proportions kept (each side rounded, at least
    // 1), scaled with a high-quality filter. None for bytes that are not a
    // picture or do not decode, for a picture of kThumbnailSide or fewer
    // pixels in either direction, and for one over the limits above.
    static std::optional<platform::ui::Picture> thumbnailOfData(const std::vector<uint8_t>& data);
};
