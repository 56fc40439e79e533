/*
 * Maps a URL to a command by its scheme and host alone: three fixed hosts have their own commands,
 * another host that is a well-formed word becomes a page mode, and the rest gives None.
 */
#include "desktop/VelmoraClient/ClientMenubarShared/URLCommands/KXURLCommands.h"

namespace {

bool isModeWord(const std::string& host) {
    if (host.empty() || host.size() > 64) return false;
    for (const char c : host)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
            return false;
    return true;
}

}  // namespace

int KXURLCommands::commandForURL(const std::optional<std::string>& url, std::string* mode) {
    if (!url) return None;
    const std::string prefix = std::string(kScheme) + "://";
    if (url->compare(0, prefix.size(), prefix) != 0) return None;
    const std::string rest = url->substr(prefix.size());
    const std::string host = rest.substr(0, rest.find_first_of("/?#"));
    if (host == "main") return Main;
    if (host == "preferences") return Preferences;
    if (host == "music") return Music;
    // Matching is case-sensitive, so host "Main" gets here and gives PageMode with mode "Main".
    // Other results leave mode untouched.
    if (!isModeWord(host)) return None;
    if (mode) *mode = host;
    return PageMode;
}
