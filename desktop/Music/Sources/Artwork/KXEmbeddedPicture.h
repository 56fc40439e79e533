#pragma once
// The picture a tagger embedded in an audio file, read from the tag's own
// bytes, for the pictures FFmpeg's demuxers pass over: an ID3 picture frame
// whose MIME type FFmpeg does not know ("image/webp") and an MP4 cover whose
// data type is not JPEG, PNG or BMP are dropped by them without a stream.
//
// Guarantees:
// - Only the opened file is read (through KXMediaFile, never by its name
//   again), and only inside its tag: an ID3v2 tag (versions 2.2, 2.3 and
//   2.4) at the start of the file, or the cover atoms of an MP4 file
//   (moov/udta/meta/ilst/covr).
// - The first picture frame or cover whose bytes are a picture by their own
//   signature (KXArtworkDecoder::headerOfData) is taken; the MIME type or
//   data type the tagger wrote is not trusted either way.
// - Bounded: a picture over KXArtworkDecoder::kMaxArtworkBytes is passed
//   over unread, and so are compressed or encrypted frames; an ID3 tag
//   unsynchronised as a whole is read only up to twice that size; the
//   frames and boxes looked at are counted and their nesting is fixed.
// - Size fields are untrusted: one that reaches past its tag, box or file
//   ends the walk there. Nothing throws; any thread, calls share nothing.

#include <cstdint>
#include <optional>
#include <vector>

class KXMediaFile;

class KXEmbeddedPicture {
public:
    // The bytes of the first picture of FILE's ID3v2 tag or MP4 covers; none
    // when it has no such picture or reading it fails.
    static std::optional<std::vector<uint8_t>> firstPictureOf(const KXMediaFile& file);
};
