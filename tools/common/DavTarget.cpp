#include "tools/common/DavTarget.h"

#include "desktop/Music/Sources/WebDAV/KXWebDavAPI.h"
#include "tools/common/PskArgument.h"

namespace tools {

bool takePskOption(std::vector<std::string>& args, std::string& psk, std::string& error) {
    if (args.empty() || (args[0] != "--psk" && args[0] != "--psk-file")) return true;
    const bool fromFile = args[0] == "--psk-file";
    std::optional<std::string> key;
    if (args.size() >= 2) key = fromFile ? pskFromFile(args[1], error) : pskFromArgument(args[1]);
    if (!key) {
        if (!fromFile) error = "--psk needs the key as hex text (pairs of 0-9, a-f)";
        else if (args.size() < 2) error = "--psk-file needs the file that holds the key";
        return false;
    }
    psk = *key;
    args.erase(args.begin(), args.begin() + 2);
    return true;
}

std::optional<WebDav::ConnectionParams> davTarget(const std::string& base, const std::string& psk, std::string& error) {
    const bool tls = base.rfind("https://", 0) == 0;
    if (!tls && base.rfind("http://", 0) != 0) {
        error = "BASE-URL must begin with http:// or https://";
        return std::nullopt;
    }
    if (tls && psk.empty()) {
        error = "an https BASE-URL needs --psk or --psk-file";
        return std::nullopt;
    }
    return WebDav::ConnectionParams{base, psk, tls};
}

std::string davErrorText(const WebDav::Error& error) {
    std::string text = std::string(error.name()) + " (" + std::to_string(error.value()) + ")";
    if (error.httpStatus() != 0) text += ", HTTP " + std::to_string(error.httpStatus());
    if (error.isNoAnswer()) text += ", no answer";
    return text;
}

std::shared_ptr<WebDav::Connection> connectTo(const WebDav::ConnectionParams& target) {
    return WebDav::Connection::createPtr(target, KXWebDavAPI::createPtr());
}

}  // namespace tools
