// Track metadata of local music files through FFmpeg, as the music sync reads
// it. The first input byte chooses the file's extension, the rest is the
// file. Each input runs under a time limit (scripts/fuzz.sh sets libFuzzer's;
// the replay driver has its own). Property: every text is valid UTF-8 and at
// most kMaxTextBytes long.
//
// Known and left alone here: a WAV LIST chunk announcing a huge size makes
// FFmpeg's reader allocate that much while opening the file.

#include "desktop/Music/Sources/KXLocalTrackMetadataProvider.h"
#include "common/ClientCommon/Util/UTF8.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const char* const extensions[] = {".mp3", ".m4a", ".wav", ".flac", ".aac", ".aiff"};
    fuzz::FuzzInput input(data, size);
    const std::string path = fuzz::scratchFolder() + "/track" + extensions[input.byte() % 6];
    fuzz::writeFile(path, input.rest());

    // A provider of its own per input: a provider answers each path once.
    const auto provider = KXLocalTrackMetadataProvider::createPtr();
    const auto metadata = provider->getMetadata(path);
    if (metadata) {
        for (const std::string* text : {&metadata->title, &metadata->artist, &metadata->album}) {
            fuzz::fuzzCheck(text->size() <= KXLocalTrackMetadataProvider::kMaxTextBytes, "a text over its bound");
            fuzz::fuzzCheck(KX::isValidUTF8(*text), "a text that is not UTF-8");
        }
    }
    return 0;
}
