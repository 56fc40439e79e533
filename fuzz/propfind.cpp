// PROPFIND answers from the watch's WebDAV server, through the public parse
// of the WebDAV transport. Property: every entry's path is empty or a
// normalised absolute path (no "..", nothing above "/").

#include "desktop/Music/Sources/WebDAV/KXPropFindParser.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const char* const roots[] = {"", "/", "/dav", "/dav/personal"};
    fuzz::FuzzInput input(data, size);
    const std::string root = roots[input.byte() % 4];
    const std::string body = input.rest();

    KXPropFindParser parser(root, reinterpret_cast<const uint8_t*>(body.data()), body.size());
    const auto result = parser.parse();
    if (result.value()) {
        for (const auto& entry : *result.value()) {
            const std::string& path = entry.path.toString();
            fuzz::fuzzCheck(path.empty() || WebDav::Path::makeValidPath(path) == path,
                            "an entry's path is not normalised");
        }
    }
    // The helpers the parse uses, on the same text.
    const std::string_view text(body);
    (void)KXPropFindParser::dateFromRFC1123(text.substr(0, 64));
    (void)KXPropFindParser::readNumber(text.substr(0, 64));
    (void)KXPropFindParser::decodeHref(text.substr(0, 512));
    (void)KXPropFindParser::rootPathOfURL(text.substr(0, 512));
    return 0;
}
