// Log text through the scrubbers that run before anything is logged
// (passwords, tokens, keys, personal data): no crash, no undefined behaviour,
// no hang. Scrubbing twice is not checked to be stable, and must not be: a
// value that begins like the marker ("password=<!-- x") is still a secret,
// so a marker scrubbed again is taken for a value and marked once more.

#include "common/ClientCommon/PasswordStripper.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput input(data, size);
    const std::string header = input.piece(64);
    const std::string text = input.rest();
    using namespace VelmoraClientCommon;

    (void)stripPasswordURLParameters(text);
    (void)stripMusicDataLines(text);
    (void)stripPasswordLines(text);
    (void)stripPersonalDataLines(text);
    (void)stripHeaderValue(header, text);
    return 0;
}
