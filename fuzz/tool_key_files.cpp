// The files our tools take secrets from: the token file of `watch-music` and
// `music-library sync` (access token on line 1, refresh token on line 2) and
// the watch's key file of --psk-file (hex text). The first byte chooses the
// reader, the rest is the file. Properties: a token read is a line of the
// file as it stands (less a final CR), not empty, and holds nothing that
// could end or split the HTTP header it is sent in (no control character,
// no space); a key read is the file's text less the white space around it,
// in lower-case hex of whole bytes.

#include <cctype>

#include "fuzz/FuzzSupport.h"
#include "tools/common/PskArgument.h"
#include "tools/watch-music/SyncSetUp.h"

namespace {

bool fitsAHeader(const std::string& token) {
    for (unsigned char c : token)
        if (c <= 0x20 || c == 0x7F) return false;
    return !token.empty();
}

// Line N (from 0) of TEXT, less a final CR.
std::string lineOf(const std::string& text, size_t n) {
    const auto lines = fuzz::FuzzInput::lines(text);
    std::string line = n < lines.size() ? lines[n] : std::string();
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

void checkTokenFile(const std::string& path, const std::string& text) {
    const auto tokens = watchmusic::readTokenFile(path, "fuzz");
    if (!tokens) {
        fuzz::fuzzCheck(!tokens.error().message.empty(), "a token file refused without a reason");
        return;
    }
    fuzz::fuzzCheck(fitsAHeader(tokens->accessToken) && fitsAHeader(tokens->refreshToken),
                    "a token that does not fit an HTTP header");
    fuzz::fuzzCheck(tokens->accessToken == lineOf(text, 0) && tokens->refreshToken == lineOf(text, 1),
                    "the tokens are not the file's first two lines");
}

void checkKeyFile(const std::string& path, const std::string& text) {
    const auto key = tools::pskFromFile(path);
    if (!key) {
        fuzz::fuzzCheck(!key.error().message.empty(), "a key file refused without a reason");
        return;
    }
    fuzz::fuzzCheck(!key->empty() && key->size() % 2 == 0, "a key of no whole bytes");
    for (char c : *key)
        fuzz::fuzzCheck(std::isxdigit(static_cast<unsigned char>(c)) && !std::isupper(c),
                        "a key that is not lower-case hex");
    const size_t first = text.find_first_not_of(" \t\r\n");
    std::string trimmed = text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
    for (char& c : trimmed) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    fuzz::fuzzCheck(trimmed == *key, "a key that is not the file's text");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::clearScratch();
    fuzz::FuzzInput input(data, size);
    const bool keyFile = input.byte() & 1;
    const std::string text = input.rest();
    const std::string path = fuzz::scratchFolder() + "/secret";
    fuzz::writeFile(path, text);
    if (keyFile)
        checkKeyFile(path, text);
    else
        checkTokenFile(path, text);
    return 0;
}
