#pragma once
// The pictures a tagger embedded in an audio file, read from the tag's own
// bytes, for the pictures FFmpeg's demuxers pass over or read wrong: an ID3
// picture frame whose MIME type FFmpeg does not know ("image/webp") and an
// MP4 cover whose data type is not JPEG, PNG or BMP are dropped by them
// without a stream, and the pictures of an ID3v2.3 tag unsynchronised as a
// whole come out of them cut short.
//
// Guarantees:
// - Only the opened file is read (through KXMediaFile, never by its name
//   again), and only inside its tag: an ID3v2 tag (versions 2.2, 2.3 and
//   2.4) at the start of the file, or the cover atoms of an MP4 file
//   (moov/udta/meta/ilst/covr).
// - The picture frames and covers whose bytes are a picture by their own
//   signature (KXArtworkDecoder::headerOfData) are offered in the tag's
//   order; the MIME type or data type the tagger wrote is not trusted
//   either way.
// - Bounded: a picture over KXArtworkDecoder::kMaxArtworkBytes is passed
//   over unread, and so are compressed or encrypted frames; an ID3 tag
//   unsynchronised as a whole is read only up to twice that size; the
//   frames and boxes looked at are counted and their nesting is fixed.
// - Size fields are untrusted: one that reaches past its tag, box or file
//   ends the walk there. Nothing throws; any thread, calls share nothing.

#include <cstdint>
#include <functional>
#include <vector>

class KXMediaFile;

class KXEmbeddedPicture {
public:
    // Takes a picture's bytes and answers whether it took them.
    using Offer = std::function<bool(const std::vector<uint8_t>& picture)>;
    // Offers the pictures of FILE's ID3v2 tag or MP4 covers to OFFER in
    // order until it takes one; answers whether it did. Reading stops at a
    // failure or damage.
    static bool offerPicturesOf(const KXMediaFile& file, const Offer& offer);
};
