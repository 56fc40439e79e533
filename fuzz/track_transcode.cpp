// The upload chain of a local track: the reader that measures the file, its
// PCM stream (FFmpeg's demuxers, decoders and resampler) and the SBC
// transcoder, as the sync engine runs them. The first input byte chooses the
// file's extension, the rest is the file. Property: a transcode that starts
// ends at exactly the size the reader announced, or fails; it never ends
// early as if complete, nor runs past it.

#include <vector>

#include "desktop/Music/Sources/KXTrackReader.h"
#include "fuzz/FuzzSupport.h"

namespace {

class NoGain : public KXTrackReaderSettings {
public:
    bool useReplay() override { return false; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const char* const extensions[] = {".mp3", ".m4a", ".wav", ".flac", ".aac", ".aiff"};
    fuzz::clearScratch();
    fuzz::FuzzInput input(data, size);
    const std::string path = fuzz::scratchFolder() + "/track" + extensions[input.byte() % 6];
    fuzz::writeFile(path, input.rest());

    const auto reader = KXTrackReader::createIfValid(path, std::make_shared<NoGain>());
    if (!reader || reader->getError() != 0) return 0;
    const uint64_t announced = reader->getExpectedSBCDataSize();
    const auto transcoder = reader->createSBCTranscoder();
    fuzz::fuzzCheck(transcoder != nullptr, "a usable reader without a transcoder");
    transcoder->source = reader->createPCMStream();
    if (!transcoder->open()) return 0;
    std::vector<uint8_t> buffer(117 * 64);
    uint64_t total = 0;
    for (;;) {
        const int64_t n = transcoder->read(buffer.data(), buffer.size());
        if (n < 0) break;  // failed: allowed
        if (n == 0) {
            fuzz::fuzzCheck(total == announced, "a transcode that ended short of the announced size");
            break;
        }
        total += uint64_t(n);
        fuzz::fuzzCheck(total <= announced, "a transcode that ran past the announced size");
    }
    transcoder->close();
    return 0;
}
