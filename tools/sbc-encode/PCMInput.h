#pragma once
// Where the audio of an sbc-encode input lies: the whole input when it is raw
// PCM, the "data" chunk when it is a WAV file.
//
// Guarantees:
// - The input is untrusted. It is read only through the caller's READ, at
//   offsets below its size; at most kMaxChunks chunks are walked, so a file
//   of countless small chunks costs little.
// - A WAV file begins with "RIFF", or with "RF64" (or "BW64") when it may
//   pass 4 GB: then a "ds64" chunk comes first and holds the data chunk's
//   size, which the data chunk itself states as 0xFFFFFFFF. A file of those
//   of another form than "WAVE" (a video, say), a big-endian WAV file
//   ("RIFX") and an AIFF file ("FORM") are refused; any other input is raw
//   PCM, all of it. A WAV file needs a format chunk of 16-bit integer PCM,
//   2 channels, 44100 Hz (plain, with the 18-byte form's extra size, or
//   extensible) before its "data" chunk.
// - A data size of 0 or 0xFFFFFFFF (in RF64, a ds64 data size of 0) is a
//   streamed header's: the audio goes to the end of the file. Any other data
//   size past the end is a file cut short, read as far as it goes, which the
//   range answered tells (cutShort). Nothing after the data chunk is read, so
//   a last chunk of odd size without its pad byte is no error.
// - Error texts may hold the input's own bytes (a RIFF form): make them
//   printable before they reach a terminal.
// - The range answered lies inside the input and holds at least one block of
//   PCM (kBlockBytes): less would encode to an empty stream, so it is refused
//   with a text for people, as is every other unusable input.
// - Nothing throws beyond std::bad_alloc.

#include <cstddef>
#include <cstdint>
#include <functional>

#include "platform/base/Expected.h"

namespace sbcencode {

constexpr const char* kErrorDomain = "sbcencode.PCMInput";
// The PCM of one SBC frame: 128 stereo samples of 16 bits.
constexpr uint64_t kBlockBytes = 512;
constexpr int kMaxChunks = 4096;

struct PCMRange {
    uint64_t start = 0;
    uint64_t size = 0;
    // The data chunk says DECLAREDSIZE bytes, more than the file holds after
    // it (not a streamed header's size): the file was cut short.
    bool cutShort = false;
    uint64_t declaredSize = 0;
};

// Reads up to LENGTH bytes at OFFSET into BUFFER; answers how many it read
// (fewer only at the end of the input), or -1 on a failure.
using ReadAt = std::function<int64_t(uint64_t offset, uint8_t* buffer, std::size_t length)>;

// The PCM of an input of INPUTSIZE bytes read through READ.
platform::Expected<PCMRange> locatePCM(const ReadAt& read, uint64_t inputSize);

}  // namespace sbcencode
