/*
 * Turns the words after "sync" into a SyncArguments, or into the first error met.
 * parseSyncArguments walks the words with one index, which takeOption and takeValue share by
 * reference, so an option with a value moves the walk past both words. Rules that join several
 * options are checked once the walk is over, so options may come in any order.
 */
#include "tools/music-library/SyncArguments.h"

#include "tools/common/PskArgument.h"

namespace musiclibrary {

namespace {

using tools::argumentError;

platform::Expected<std::string> takeValue(const std::vector<std::string>& args, size_t& i) {
    if (i + 1 >= args.size() || args[i + 1].empty()) return argumentError(args[i] + " needs a value");
    return args[++i];
}

// Takes the option ARGS[I] with VALUE into PARSED.
platform::Expected<void> takeValueOption(const std::string& word, const std::string& value, SyncArguments& parsed) {
    if (word == "--token-file") {
        parsed.tokenFile = value;
    } else if (word == "--site-api") {
        parsed.siteApi = watchmusic::parseSiteAddress(value);
        if (!parsed.siteApi) return argumentError("--site-api must be https://HOST[:PORT], not \"" + value + "\"");
    } else if (word == "--site-ca") {
        parsed.siteCA = value;
    } else if (word == "--address") {
        parsed.address = value;
    } else if (word == "--psk") {
        // Shares its field with --psk-file: of the two, the one given last wins.
        parsed.psk = tools::pskFromArgument(value);
        if (!parsed.psk) return argumentError("--psk must be the key as pairs of hex digits");
    } else if (word == "--psk-file") {
        auto key = tools::pskFromFile(value);
        if (!key) return key.error();
        parsed.psk = std::move(key).value();
    } else if (word == "--settings") {
        parsed.settingsFile = value;
    } else if (word == "--playlist" || word == "--untick") {
        // The limit is inclusive: 1024 bytes pass, 1025 do not.
        if (value.size() > kMaxNameBytes)
            return argumentError(word + " takes a name of at most " + std::to_string(kMaxNameBytes) + " bytes");
        (word == "--playlist" ? parsed.tick : parsed.untick).push_back(value);
    } else {
        return argumentError("unknown sync option \"" + word + "\"");
    }
    return {};
}

// Takes the option at ARGS[I] (and its value) into PARSED.
platform::Expected<void> takeOption(const std::vector<std::string>& args, size_t& i, SyncArguments& parsed) {
    const std::string& word = args[i];
    if (word == "--no-tls") {
        parsed.useTLS = false;
        return {};
    }
    if (word == "--replaygain") {
        parsed.replayGain = true;
        return {};
    }
    // The flags have returned by now, since this would swallow the word after them.
    const auto value = takeValue(args, i);
    if (!value) return value.error();
    return takeValueOption(word, *value, parsed);
}

}  // namespace

platform::Expected<SyncArguments> parseSyncArguments(const std::vector<std::string>& args) {
    SyncArguments parsed;
    for (size_t i = 0; i < args.size(); ++i)
        if (const auto taken = takeOption(args, i, parsed); !taken) return taken.error();
    if (parsed.tokenFile.empty())
        return argumentError("--token-file is needed: the sync signs in at the web API to book storage on the watch");
    if (!parsed.address && (parsed.psk || !parsed.useTLS))
        return argumentError("--psk, --psk-file and --no-tls go with --address");
    // Compares the text as typed: which playlist a name or id stands for is known only once
    // playlists are read.
    for (const auto& name : parsed.tick)
        for (const auto& other : parsed.untick)
            if (name == other) return argumentError("\"" + name + "\" is both ticked and unticked");
    return parsed;
}

}  // namespace musiclibrary
