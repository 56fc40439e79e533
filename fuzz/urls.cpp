// URLs from outside: the "korvex-connect://" URLs other programs open, the
// "korvex:" navigation commands of the pages, and the URL codec. Properties:
// a page mode handed on is a plain word; a URL handed on to a browser or a
// page load is http or https; decoding an encoded text gives the text back.

#include <cctype>

#include "common/ClientCommon/UrlCodec.h"
#include "desktop/VelmoraClient/ClientMenubarShared/URLCommands/KXURLCommands.h"
#include "desktop/VelmoraClient/VelmoraClient/Sources/WebWindow/KXWebViewWindowController.h"
#include "fuzz/FuzzSupport.h"

namespace {

bool isPlainWord(const std::string& text) {
    if (text.empty() || text.size() > 64) return false;
    for (unsigned char c : text)
        if (!std::isalnum(c) && c != '-' && c != '_') return false;
    return true;
}

bool startsWithWebScheme(const std::string& url) {
    auto lower = url.substr(0, 8);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower.rfind("http:", 0) == 0 || lower.rfind("https:", 0) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    std::string mode;
    const int command = KXURLCommands::commandForURL(text, &mode);
    if (command == KXURLCommands::PageMode) fuzz::fuzzCheck(isPlainWord(mode), "a page mode that is not a plain word");

    std::optional<std::string> actual;
    const int navigation = KXWebViewWindowController::commandFromURL(text, &actual);
    if (actual) {
        fuzz::fuzzCheck(startsWithWebScheme(*actual), "a URL handed on is not http or https");
        fuzz::fuzzCheck(navigation == KXWebViewWindowController::CommandWebPage ||
                            navigation == KXWebViewWindowController::CommandGoto ||
                            navigation == KXWebViewWindowController::CommandCloseAndGoto,
                        "a URL handed on by a command that takes none");
    }

    using namespace VelmoraClientCommon;
    fuzz::fuzzCheck(UrlDecode(UrlEncode(text)) == text, "decoding an encoded text changes it");
    (void)UrlDecode(text);
    return 0;
}
