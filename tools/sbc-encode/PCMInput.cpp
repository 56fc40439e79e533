#include "tools/sbc-encode/PCMInput.h"

#include <cstring>
#include <string>

namespace sbcencode {

namespace {

uint32_t le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

platform::Error failure(std::string text) { return platform::Error{kErrorDomain, 1, std::move(text)}; }

// Exactly LENGTH bytes at OFFSET, or false.
bool readExactly(const ReadAt& read, uint64_t offset, uint8_t* buffer, std::size_t length) {
    std::size_t done = 0;
    while (done < length) {
        const int64_t n = read(offset + done, buffer + done, length - done);
        if (n <= 0) return false;
        done += std::size_t(n);
    }
    return true;
}

// An error text when the format chunk's first bytes (FMT, LENGTH of them,
// at least 16) are not the one PCM format encoded.
std::string formatError(const uint8_t* fmt, uint64_t length) {
    uint16_t tag = le16(fmt);
    if (tag == 0xFFFE && length >= 40) tag = le16(fmt + 24);  // extensible: sub-format
    const uint16_t channels = le16(fmt + 2), bits = le16(fmt + 14);
    const uint32_t rate = le32(fmt + 4);
    if (tag == 1 && channels == 2 && rate == 44100 && bits == 16) return {};
    return "unsupported WAV format (need 16-bit PCM, 2 channels, 44100 Hz; got format " + std::to_string(tag) + ", " +
           std::to_string(channels) + " channels, " + std::to_string(rate) + " Hz, " + std::to_string(bits) + " bits)";
}

// The sizes an RF64 file keeps in its "ds64" chunk, which must come first:
// the data chunk's, for a data chunk whose own size says 0xFFFFFFFF.
platform::Expected<uint64_t> rf64DataSize(const ReadAt& read, uint64_t inputSize) {
    uint8_t ds64[8 + 24];
    if (inputSize < 12 + sizeof ds64 || !readExactly(read, 12, ds64, sizeof ds64) ||
        std::memcmp(ds64, "ds64", 4) != 0 || le32(ds64 + 4) < 24)
        return failure("RF64 file without its \"ds64\" chunk of sizes");
    return uint64_t(le32(ds64 + 16)) | uint64_t(le32(ds64 + 20)) << 32;
}

// The range of a data chunk of DECLARED bytes whose body starts at BODY.
// A size of 0 (or RIFF's 0xFFFFFFFF) is a streamed header's: the audio goes
// to the end of the input. A size past the end is a file cut short.
PCMRange dataRange(uint64_t body, uint64_t declared, bool streamed, uint64_t inputSize) {
    if (!streamed && declared <= inputSize - body) return PCMRange{body, declared};
    return PCMRange{body, inputSize - body, !streamed, declared};
}

platform::Expected<PCMRange> walkChunks(const ReadAt& read, uint64_t inputSize, bool rf64) {
    uint64_t rf64Data = 0;
    if (rf64) {
        const auto size = rf64DataSize(read, inputSize);
        if (!size) return size.error();
        rf64Data = *size;
    }
    uint64_t pos = 12;
    bool haveFormat = false;
    for (int chunks = 0; chunks < kMaxChunks; ++chunks) {
        uint8_t chunk[8];
        if (pos + 8 > inputSize || !readExactly(read, pos, chunk, 8)) return failure("WAV file has no data chunk");
        const uint64_t chunkSize = le32(chunk + 4);
        const uint64_t body = pos + 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            uint8_t fmt[40] = {};
            const std::size_t wanted = chunkSize < 40 ? std::size_t(chunkSize) : 40;
            if (chunkSize < 16 || body + wanted > inputSize || !readExactly(read, body, fmt, wanted))
                return failure("WAV format chunk is truncated");
            if (std::string error = formatError(fmt, chunkSize); !error.empty()) return failure(error);
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!haveFormat) return failure("WAV data chunk comes before its format chunk");
            if (rf64 && chunkSize == 0xFFFFFFFF) return dataRange(body, rf64Data, rf64Data == 0, inputSize);
            return dataRange(body, chunkSize, chunkSize == 0 || chunkSize == 0xFFFFFFFF, inputSize);
        }
        pos = body + chunkSize + (chunkSize & 1);
    }
    return failure("WAV file has too many chunks before its data");
}

// The word in the first four bytes of HEAD.
bool startsWith(const uint8_t* head, const char* word) { return std::memcmp(head, word, 4) == 0; }

}  // namespace

platform::Expected<PCMRange> locatePCM(const ReadAt& read, uint64_t inputSize) {
    uint8_t head[12];
    const bool headed = inputSize >= 12 && readExactly(read, 0, head, sizeof head);
    const bool riff = headed && startsWith(head, "RIFF");
    const bool rf64 = headed && (startsWith(head, "RF64") || startsWith(head, "BW64"));
    if (headed && startsWith(head, "RIFX"))
        return failure("a big-endian WAV file (\"RIFX\"), which is not read: convert it to a little-endian one");
    const bool iff = headed && startsWith(head, "FORM");  // AIFF and its kin
    if (iff || ((riff || rf64) && !startsWith(head + 8, "WAVE")))
        return failure("a " + std::string(reinterpret_cast<const char*>(head), 4) + " file of form \"" +
                       std::string(reinterpret_cast<const char*>(head + 8), 4) + "\", not a WAV file");
    auto range =
        riff || rf64 ? walkChunks(read, inputSize, rf64) : platform::Expected<PCMRange>(PCMRange{0, inputSize});
    if (range && range->size < kBlockBytes)
        return failure("no audio to encode: " + std::to_string(range->size) + " bytes of PCM, fewer than the " +
                       std::to_string(kBlockBytes) + " of one SBC frame");
    return range;
}

}  // namespace sbcencode
