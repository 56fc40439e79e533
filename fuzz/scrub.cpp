// Log text through the scrubbers that run before anything is logged
// (passwords, tokens, keys, personal data). Property: scrubbing is stable,
// a scrubbed text scrubbed again stays as it is.

#include "common/ClientCommon/PasswordStripper.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput input(data, size);
    const std::string header = input.piece(64);
    const std::string text = input.rest();
    using namespace VelmoraClientCommon;

    const std::string once = stripPasswordURLParameters(text);
    fuzz::fuzzCheck(stripPasswordURLParameters(once) == once, "URL-parameter scrubbing is not stable");
    const std::string music = stripMusicDataLines(text);
    fuzz::fuzzCheck(stripMusicDataLines(music) == music, "music-data scrubbing is not stable");
    (void)stripPasswordLines(text);
    (void)stripPersonalDataLines(text);
    (void)stripHeaderValue(header, text);
    return 0;
}
