#pragma once
// Track files with embedded pictures for the artwork tests and benchmark,
// made in the run by the ffmpeg program (through audiotest::run) inside a
// folder of the caller's, plus hand-written ID3 tags for pictures that
// ffmpeg would not write (damaged bytes, a non-picture attachment).

#include <cstdint>
#include <string>
#include <vector>

namespace artworktest {

// A picture file of WIDTH x HEIGHT in one COLOUR (an ffmpeg colour name);
// the extension (.jpg, .png, .bmp) chooses the format.
bool makePicture(const std::string& path, int width, int height, const std::string& colour = "red");

// COUNT distinct pictures FOLDER/NAME-0001.jpg ... of WIDTH x HEIGHT (ffmpeg's
// test pattern, one frame each), made by one ffmpeg run.
bool makeDistinctPictures(const std::string& folder, const std::string& name, int count, int width, int height);

// A progressive JPEG of WIDTH x HEIGHT at PATH, its colours SUBSAMPLED
// (4:2:0) or not (4:4:4), of a smooth picture with no symmetry (bands of
// red, yellow, blue and white across it at a slant), and at REFERENCE the
// same picture as a baseline JPEG that ffmpeg made: what the progressive one
// should look like. Made by ffmpeg and ImageMagick's convert.
bool makeProgressiveJPEG(const std::string& path, const std::string& reference, int width, int height, bool subsampled);

// The picture file at PATH scaled by ffmpeg (area averaging) to WIDTH x
// HEIGHT, as RGBA bytes; empty when that fails.
std::vector<uint8_t> scaledRGBA(const std::string& path, int width, int height);

// JPEG bytes with a comment segment holding TEXT put after their start:
// another picture's bytes that look the same.
std::string withJPEGComment(const std::string& jpeg, const std::string& text);

// A short tone (MP3 or M4A by the extension) whose attached picture is the
// file COVER, its bytes kept as they are; no COVER: no picture.
bool makeTrack(const std::string& path, const std::string& cover = "");

// A short MP4 file with a tone and a real (not attached) video stream.
bool makeTrackWithVideo(const std::string& path);

// AUDIO (the bytes of an MP3 file without an ID3 tag) behind an ID3v2 tag
// of VERSION (3 or 4) whose one APIC frame holds MIME and PICTURE.
std::string withPictureTag(const std::string& audio, const std::string& mime, const std::string& picture,
                           int version = 3);

// An APIC frame of ID3v2 VERSION (3 or 4): a front cover of MIME and PICTURE.
std::string pictureFrame(const std::string& mime, const std::string& picture, int version = 3);

// AUDIO behind an ID3v2 tag of VERSION (3 or 4) holding FRAMES. An
// UNSYNCHRONISED tag is unsynchronised as a whole, as taggers write version
// 2.3 ones: a 0x00 after every 0xFF that a 0x00 or 0xE0 and above follows
// (and after a last 0xFF), the tag's flag set.
std::string withTag(const std::string& audio, const std::string& frames, int version = 3, bool unsynchronised = false);

// The bytes of the MP4 file FILE (its 'moov' box last, as ffmpeg writes it)
// with a cover added as taggers add one: a 'covr' box with one 'data' box of
// DATATYPE holding PICTURE, at the end of moov/udta/meta/ilst (the boxes
// missing on that road are made, the sizes of those there grown). Empty
// when FILE is not such a file.
std::string withMP4Cover(const std::string& file, uint32_t dataType, const std::string& picture);

// The bytes of an untagged MP3 tone, made once per folder and program run.
std::string untaggedMP3(const std::string& folder);

}  // namespace artworktest
