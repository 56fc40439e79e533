/*
 * Turns the words after "sync" into a SyncArguments, or into an error for the first thing found
 * wrong. One loop walks the words with an index that the value() helper moves on, and --playlist
 * takes its key and files within a single turn of that loop. Checks that need the whole command
 * line, such as a missing token file or a playlist both given and removed, run after the loop,
 * because options may come in any order.
 */
#include "tools/watch-music/SyncArguments.h"

#include <cctype>
#include <set>

#include "tools/common/PskArgument.h"

namespace watchmusic {

namespace {

// A bare "--" is not an option, and neither is "-x": after a --playlist both are taken as file
// names.
bool isOption(const std::string& word) { return word.size() > 2 && word.compare(0, 2, "--") == 0; }

platform::Error needsValue(const std::string& option) { return tools::argumentError(option + " needs a value"); }

}  // namespace

platform::Expected<SyncArguments> parseSyncArguments(const std::vector<std::string>& args) {
    SyncArguments parsed;
    std::set<std::string> keys;
    // On failure the index stays put, so args[i] still names the option in the error message. On
    // success it rests on the value, and the loop steps past it. An empty value counts as missing.
    const auto value = [&](size_t& i, std::string& into) {
        if (i + 1 >= args.size() || args[i + 1].empty()) return false;
        into = args[++i];
        return true;
    };
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& word = args[i];
        std::string text;
        if (word == "--site-api") {
            if (!value(i, text)) return needsValue(args[i]);
            parsed.siteApi = parseSiteAddress(text);
            if (!parsed.siteApi)
                return tools::argumentError("--site-api takes https://HOST[:PORT], not '" + text + "'");
        } else if (word == "--site-ca") {
            if (!value(i, parsed.siteCA)) return needsValue(args[i]);
        } else if (word == "--token-file") {
            if (!value(i, parsed.tokenFile)) return needsValue(args[i]);
        } else if (word == "--replaygain") {
            parsed.replayGain = true;
        } else if (word == "--remove-others") {
            parsed.removeOthers = true;
        } else if (word == "--remove") {
            if (!value(i, text)) return needsValue(args[i]);
            parsed.remove.push_back(text);
        } else if (word == "--playlist") {
            PlaylistArgument playlist;
            if (!value(i, playlist.name)) return needsValue(args[i]);
            // --key is known only directly after the name; anywhere else it is an unknown option.
            // The index moves onto it first, so that a missing value is reported for --key and not
            // for --playlist.
            if (i + 1 < args.size() && args[i + 1] == "--key") {
                ++i;
                if (!value(i, playlist.key)) return needsValue(args[i]);
            }
            if (playlist.key.empty()) playlist.key = playlist.name;
            while (i + 1 < args.size() && !isOption(args[i + 1])) playlist.files.push_back(args[++i]);
            // Checked after the default is filled in, so a playlist named A without a key clashes
            // with another given --key A.
            if (!keys.insert(playlist.key).second)
                return tools::argumentError("two playlists with the key '" + playlist.key + "'");
            parsed.playlists.push_back(std::move(playlist));
        } else {
            return tools::argumentError(isOption(word) ? "unknown option '" + word + "'"
                                                       : "'" + word + "' belongs to no --playlist");
        }
    }
    if (parsed.tokenFile.empty())
        return tools::argumentError("--token-file is needed: storage on the watch is booked at the web API");
    if (parsed.playlists.empty() && parsed.remove.empty() && !parsed.removeOthers)
        return tools::argumentError("nothing to do: give a --playlist, --remove or --remove-others");
    // Left until the end because a --remove may stand before the --playlist it contradicts.
    for (const auto& key : parsed.remove)
        if (keys.count(key)) return tools::argumentError("the playlist '" + key + "' is both given and to be removed");
    return parsed;
}

}  // namespace watchmusic
