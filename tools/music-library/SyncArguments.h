#pragma once
// The command line of `music-library sync`: the web API and the signed-in
// user's token file, where the watch is, and the playlists to tick and untick
// as the music window's check boxes do.
//
//   --token-file FILE     access token on line 1, refresh token on line 2
//   --site-api URL        the web API's hosts reached at https://HOST[:PORT]
//   --site-ca FILE        certificates (PEM) trusted for the web API
//   --address ADDRESS     the watch's address (a bare host, or a URL with a
//                         host); without it the account's tracker record
//   --psk HEX | --psk-file FILE   the watch's pre-shared key
//   --no-tls              plain HTTP to a bare ADDRESS (port 8080)
//   --settings FILE       the music settings (ticks kept from run to run)
//   --replaygain          measure and level the tracks' loudness
//   --playlist NAME       tick a playlist found on this computer (repeat)
//   --untick NAME         untick a playlist on the watch (repeat)
//
// NAME is a playlist's name or its id (letter case ignored for ids).
// parseSyncArguments() takes untrusted text: it checks every value and
// answers an error for people instead of throwing. The key is never put
// into an error's message.

#include <optional>
#include <string>
#include <vector>

#include "tools/watch-music/SyncArguments.h"

namespace musiclibrary {

// The longest playlist name (in bytes) the tool takes, in every command.
constexpr size_t kMaxNameBytes = 1024;

struct SyncArguments {
    std::string tokenFile;
    std::optional<watchmusic::SiteAddress> siteApi;
    std::string siteCA;
    std::optional<std::string> address;
    std::optional<std::string> psk;  // lower-case hex
    bool useTLS = true;
    std::string settingsFile;  // "" for settings of this run alone
    bool replayGain = false;
    std::vector<std::string> tick;
    std::vector<std::string> untick;
};

// ARGS are the words after "sync"; an error (tools::kArgumentErrorDomain) says
// what is wrong.
platform::Expected<SyncArguments> parseSyncArguments(const std::vector<std::string>& args);

}  // namespace musiclibrary
