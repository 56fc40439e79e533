#pragma once
// The command line of `watch-music sync`: the web API to book storage at,
// the signed-in user's token file, and the playlists to put on the watch or
// take off it.
//
//   --site-api https://HOST[:PORT]   the web API's hosts are reached at HOST:PORT
//   --site-ca FILE                   certificates (PEM) trusted for the web API
//   --token-file FILE                access token on line 1, refresh token on line 2
//   --replaygain                     measure and apply ReplayGain to the tracks
//   --playlist NAME [--key KEY] FILE...
//   --remove KEY                     take the playlist KEY off the watch
//   --remove-others                  take every playlist not given here off the watch
//
// A playlist runs from its --playlist to the next option; a file may be
// named more than once. KEY names the playlist on the watch from run to run
// (the NAME when not given), so that the same KEY with a new NAME renames it.
// parseSyncArguments() takes untrusted text: it bounds nothing but checks
// every value, and answers an error for people instead of throwing.

#include <optional>
#include <string>
#include <vector>

#include "desktop/Music/Sources/Site/KXSiteRequestHandler.h"
#include "platform/base/Expected.h"

namespace watchmusic {

struct PlaylistArgument {
    std::string name;
    std::string key;
    std::vector<std::string> files;
};

using SiteAddress = KXSiteRequestHandler::Address;

struct SyncArguments {
    std::optional<SiteAddress> siteApi;  // none: the real web API
    std::string siteCA;
    std::string tokenFile;
    bool replayGain = false;
    std::vector<PlaylistArgument> playlists;
    std::vector<std::string> remove;
    bool removeOthers = false;
};

// ARGS are the words after "sync"; an error (tools::kArgumentErrorDomain) says
// what is wrong.
platform::Expected<SyncArguments> parseSyncArguments(const std::vector<std::string>& args);

// "https://HOST[:PORT][/]" as an address; none when it is not of that form.
inline std::optional<SiteAddress> parseSiteAddress(const std::string& url) {
    return KXSiteRequestHandler::parseAddress(url);
}

}  // namespace watchmusic
