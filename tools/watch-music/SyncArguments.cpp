#include "tools/watch-music/SyncArguments.h"

#include <cctype>
#include <set>

namespace watchmusic {

namespace {

bool isOption(const std::string& word) { return word.size() > 2 && word.compare(0, 2, "--") == 0; }

}  // namespace

std::optional<SyncArguments> parseSyncArguments(const std::vector<std::string>& args, std::string& error) {
    SyncArguments parsed;
    std::set<std::string> keys;
    const auto value = [&](size_t& i, std::string& into) {
        if (i + 1 >= args.size() || args[i + 1].empty()) {
            error = args[i] + " needs a value";
            return false;
        }
        into = args[++i];
        return true;
    };
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& word = args[i];
        std::string text;
        if (word == "--site-api") {
            if (!value(i, text)) return std::nullopt;
            parsed.siteApi = parseSiteAddress(text);
            if (!parsed.siteApi) {
                error = "--site-api takes https://HOST[:PORT], not '" + text + "'";
                return std::nullopt;
            }
        } else if (word == "--site-ca") {
            if (!value(i, parsed.siteCA)) return std::nullopt;
        } else if (word == "--token-file") {
            if (!value(i, parsed.tokenFile)) return std::nullopt;
        } else if (word == "--replaygain") {
            parsed.replayGain = true;
        } else if (word == "--remove-others") {
            parsed.removeOthers = true;
        } else if (word == "--remove") {
            if (!value(i, text)) return std::nullopt;
            parsed.remove.push_back(text);
        } else if (word == "--playlist") {
            PlaylistArgument playlist;
            if (!value(i, playlist.name)) return std::nullopt;
            if (i + 1 < args.size() && args[i + 1] == "--key") {
                ++i;
                if (!value(i, playlist.key)) return std::nullopt;
            }
            if (playlist.key.empty()) playlist.key = playlist.name;
            while (i + 1 < args.size() && !isOption(args[i + 1])) playlist.files.push_back(args[++i]);
            if (!keys.insert(playlist.key).second) {
                error = "two playlists with the key '" + playlist.key + "'";
                return std::nullopt;
            }
            parsed.playlists.push_back(std::move(playlist));
        } else {
            error = isOption(word) ? "unknown option '" + word + "'" : "'" + word + "' belongs to no --playlist";
            return std::nullopt;
        }
    }
    if (parsed.tokenFile.empty()) {
        error = "--token-file is needed: storage on the watch is booked at the web API";
        return std::nullopt;
    }
    if (parsed.playlists.empty() && parsed.remove.empty() && !parsed.removeOthers) {
        error = "nothing to do: give a --playlist, --remove or --remove-others";
        return std::nullopt;
    }
    for (const auto& key : parsed.remove)
        if (keys.count(key)) {
            error = "the playlist '" + key + "' is both given and to be removed";
            return std::nullopt;
        }
    return parsed;
}

}  // namespace watchmusic
