#include "tools/music-library/SyncArguments.h"

#include "tools/common/PskArgument.h"

namespace musiclibrary {

namespace {

bool takeValue(const std::vector<std::string>& args, size_t& i, std::string& into, std::string& error) {
    if (i + 1 >= args.size() || args[i + 1].empty()) {
        error = args[i] + " needs a value";
        return false;
    }
    into = args[++i];
    return true;
}

// Takes the option at ARGS[I] into PARSED; false with ERROR.
bool takeOption(const std::vector<std::string>& args, size_t& i, SyncArguments& parsed, std::string& error) {
    const std::string& word = args[i];
    std::string value;
    if (word == "--no-tls") {
        parsed.useTLS = false;
        return true;
    }
    if (word == "--replaygain") {
        parsed.replayGain = true;
        return true;
    }
    if (!takeValue(args, i, value, error)) return false;
    if (word == "--token-file") {
        parsed.tokenFile = value;
    } else if (word == "--site-api") {
        parsed.siteApi = watchmusic::parseSiteAddress(value);
        if (!parsed.siteApi) error = "--site-api must be https://HOST[:PORT], not \"" + value + "\"";
    } else if (word == "--site-ca") {
        parsed.siteCA = value;
    } else if (word == "--address") {
        parsed.address = value;
    } else if (word == "--psk") {
        parsed.psk = tools::pskFromArgument(value);
        if (!parsed.psk) error = "--psk must be the key as pairs of hex digits";
    } else if (word == "--psk-file") {
        parsed.psk = tools::pskFromFile(value, error);
    } else if (word == "--settings") {
        parsed.settingsFile = value;
    } else if (word == "--playlist" || word == "--untick") {
        if (value.size() > kMaxNameBytes) error = word + " takes a name of at most " + std::to_string(kMaxNameBytes) + " bytes";
        (word == "--playlist" ? parsed.tick : parsed.untick).push_back(value);
    } else {
        error = "unknown sync option \"" + word + "\"";
    }
    return error.empty();
}

}  // namespace

std::optional<SyncArguments> parseSyncArguments(const std::vector<std::string>& args, std::string& error) {
    SyncArguments parsed;
    error.clear();
    for (size_t i = 0; i < args.size(); ++i)
        if (!takeOption(args, i, parsed, error)) return std::nullopt;
    if (parsed.tokenFile.empty()) {
        error = "--token-file is needed: the sync signs in at the web API to book storage on the watch";
        return std::nullopt;
    }
    if (!parsed.address && (parsed.psk || !parsed.useTLS)) {
        error = "--psk, --psk-file and --no-tls go with --address";
        return std::nullopt;
    }
    for (const auto& name : parsed.tick)
        for (const auto& other : parsed.untick)
            if (name == other) {
                error = "\"" + name + "\" is both ticked and unticked";
                return std::nullopt;
            }
    return parsed;
}

}  // namespace musiclibrary
