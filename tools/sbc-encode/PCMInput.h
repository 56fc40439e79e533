#pragma once
// Where the audio of an sbc-encode input lies: the whole input when it is raw
// PCM, the "data" chunk when it is a WAV file.
//
// Guarantees:
// - The input is untrusted. It is read only through the caller's READ, at
//   offsets below its size; at most kMaxChunks chunks are walked, so a file
//   of countless small chunks costs little.
// - An input that does not begin with "RIFF" is raw PCM, all of it; a RIFF
//   file of another form than "WAVE" (a video, say) is refused. A WAV file
//   needs a format chunk of 16-bit integer PCM, 2 channels, 44100 Hz (plain or
//   extensible) before its "data" chunk. A data size past the end of the file
//   means "to the end": a streamed header says 0 or 0xFFFFFFFF, any other such
//   size is a file cut short, which the range answered tells (cutShort).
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
