/*
 * Turns a command line's key option and base URL into a WebDAV connection. The key from
 * takePskOption() goes with the URL into davTarget(), whose checked parameters connectTo() takes.
 * Bad input comes back as an error value, so test each result before the next step.
 */
#include "tools/common/DavTarget.h"

#include "desktop/Music/Sources/WebDAV/KXWebDavAPI.h"
#include "tools/common/PskArgument.h"

namespace tools {

namespace {

platform::Expected<std::string> keyOfOption(const std::vector<std::string>& args) {
    if (args[0] == "--psk-file") {
        if (args.size() < 2) return argumentError("--psk-file needs the file that holds the key");
        return pskFromFile(args[1]);
    }
    const auto key = args.size() >= 2 ? pskFromArgument(args[1]) : std::nullopt;
    if (!key) return argumentError("--psk needs the key as hex text (pairs of 0-9, a-f)");
    return *key;
}

}  // namespace

// Looks only at the front of args; with no key option there, it returns an empty string and leaves
// args alone.
platform::Expected<std::string> takePskOption(std::vector<std::string>& args) {
    if (args.empty() || (args[0] != "--psk" && args[0] != "--psk-file")) return std::string();
    auto key = keyOfOption(args);
    // A key implies at least two arguments, so erasing two stays in range; on an error args keeps
    // both.
    if (key) args.erase(args.begin(), args.begin() + 2);
    return key;
}

platform::Expected<WebDav::ConnectionParams> davTarget(const std::string& base, const std::string& psk) {
    const bool tls = base.rfind("https://", 0) == 0;
    if (!tls && base.rfind("http://", 0) != 0) return argumentError("BASE-URL must begin with http:// or https://");
    if (tls && psk.empty()) return argumentError("an https BASE-URL needs --psk or --psk-file");
    return WebDav::ConnectionParams{base, psk, tls};
}

std::string davErrorText(const WebDav::Error& error) {
    std::string text = std::string(error.name()) + " (" + std::to_string(error.value()) + ")";
    // Status 0 adds no HTTP part.
    if (error.httpStatus() != 0) text += ", HTTP " + std::to_string(error.httpStatus());
    if (error.isNoAnswer()) text += ", no answer";
    return text;
}

std::shared_ptr<WebDav::Connection> connectTo(const WebDav::ConnectionParams& target) {
    return WebDav::Connection::createPtr(target, KXWebDavAPI::createPtr());
}

}  // namespace tools
