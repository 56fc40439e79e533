// The input of sbc-encode: raw PCM, or a WAV file (RIFF or RF64) whose chunks
// are walked to its audio. Properties: the walk reads only inside the input,
// and not endlessly; the audio it answers lies inside the input and holds at
// least one SBC frame's PCM; a WAV file's audio is the body of a "data"
// chunk; a big-endian WAV or an AIFF file is never raw PCM; any other
// input's audio is the whole of it.

#include <algorithm>
#include <cstring>

#include "fuzz/FuzzSupport.h"
#include "tools/sbc-encode/PCMInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    size_t reads = 0;
    const auto readAt = [&](uint64_t offset, uint8_t* buffer, size_t length) -> int64_t {
        fuzz::fuzzCheck(offset < size, "a read at or past the end of the input");
        fuzz::fuzzCheck(++reads <= 4 * size_t(sbcencode::kMaxChunks) + 4, "the walk does not end");
        const size_t n = std::min<uint64_t>(length, size - offset);
        std::memcpy(buffer, data + offset, n);
        return int64_t(n);
    };
    const auto range = sbcencode::locatePCM(readAt, size);
    if (!range) {
        fuzz::fuzzCheck(!range.error().message.empty(), "a refusal without a reason");
        return 0;
    }
    fuzz::fuzzCheck(range->start <= size && range->size <= size - range->start, "audio outside the input");
    fuzz::fuzzCheck(range->size >= sbcencode::kBlockBytes, "audio shorter than one frame");
    const bool wav =
        size >= 12 &&
        (std::memcmp(data, "RIFF", 4) == 0 || std::memcmp(data, "RF64", 4) == 0 || std::memcmp(data, "BW64", 4) == 0) &&
        std::memcmp(data + 8, "WAVE", 4) == 0;
    fuzz::fuzzCheck(size < 4 || (std::memcmp(data, "RIFX", 4) != 0 && std::memcmp(data, "FORM", 4) != 0),
                    "a big-endian WAV or an AIFF file taken as raw PCM");
    if (wav)
        fuzz::fuzzCheck(range->start >= 20 && std::memcmp(data + range->start - 8, "data", 4) == 0,
                        "WAV audio that is not a data chunk's body");
    else
        fuzz::fuzzCheck(range->start == 0 && range->size == size, "raw PCM that is not the whole input");
    return 0;
}
