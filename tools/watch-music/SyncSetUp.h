#pragma once
// What `watch-music sync` prepares before it talks to the watch: the
// signed-in user's tokens from their file, the web API client (a stand-in's
// address and certificates when given), the playlists given on the command
// line loaded as the music window loads them, and the choice of the watch's
// playlists to remove.
//
// Guarantees: nothing here talks to the watch; only loadPlaylists() reads
// the music files. Errors come back with messages for people; nothing throws.
// The token file is read whole, at most 64 KiB; tokens the web API hands out
// later are written back to it atomically, mode 0600, and never printed.

#include <chrono>
#include <functional>
#include <mutex>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/ClientCommon/Music/Engine/Playlist.h"
#include "common/ClientCommon/Music/Engine/Service.h"
#include "common/ClientCommon/Music/Engine/SyncService.h"
#include "common/ClientCommon/Music/Engine/SyncServiceOperation.h"
#include "common/ClientCommon/Site/API.h"
#include "common/ClientCommon/Site/OAuth.h"
#include "platform/base/Expected.h"
#include "tools/watch-music/SyncArguments.h"

namespace watchmusic {

// The two tokens of PATH (lines 1 and 2), or an error (tools::kArgumentErrorDomain)
// for a file that is missing, cannot be read or is not a file, or a token
// holding a space or a control character; the tokens are never in it. A file
// others can read is warned about on standard error with TOOL's name in front.
platform::Expected<Site::OAuth> readTokenFile(const std::string& path, const char* tool = "watch-music");

// Writes PAIR to the token file PATH (access token, then refresh token, one a
// line), atomically, mode 0600; a pair missing either token (a refused
// refresh) leaves the file as it is. Failures are printed to standard error
// with TOOL's name in front; the tokens never are.
void keepTokensInFile(const std::string& path, const Site::OAuth& pair, const char* tool);

// The web API's transport: its hosts reached at SITEAPI (a stand-in) when
// given, trusting the certificates of CAFILE when not empty.
std::shared_ptr<Site::RequestHandler> makeSiteRequestHandler(const std::optional<SiteAddress>& siteApi,
                                                             const std::string& caFile);

// The web API client with TOKENS, kept in ARGUMENTS' token file. AUTHENTICATION,
// when given, receives the client's token keeper: it is signed out
// (isAuthenticated() false) once the web service refused the tokens.
std::shared_ptr<Site::API> makeSiteAPI(const SyncArguments& arguments, const Site::OAuth& tokens,
                                       std::shared_ptr<Site::AuthenticationManager>* authentication = nullptr);

// The identity of the playlist given with KEY: this machine's, KEY, "watch-music".
Music::PlaylistIdentity identityFor(const std::string& key);

// The given playlists, loaded with their tracks' hashes and SBC sizes; a
// line per playlist and per unusable file is printed. None when CANCELLED
// answered true meanwhile.
std::optional<std::vector<Music::LocalPlaylistPtr>> loadPlaylists(const SyncArguments& arguments,
                                                                  const std::function<bool()>& cancelled);

// The watch's playlists to remove: those named by --remove (by key or by
// their whole id), and with --remove-others every one not given.
std::vector<Music::RemotePlaylistPtr> playlistsToRemove(const SyncArguments& arguments,
                                                        const Music::RemotePlaylistsCollection& onWatch);

// How a sync run ended, for people: "done", "cancelled", "failed: " and its
// cause as Music::failureCauseText words it.
std::string resultText(const Music::ServiceResult& result);

// Why the watch could not be read, for people, as every tool says it: "the
// watch could not be read", with the cause a refresh's RESULT names (null
// when the refresh gave none).
std::string watchReadFailureText(const Music::ServiceResult* result);

// Prints how OPERATION (of the playlist NAME) ended: done, failed with its
// error, or failed because the watch refused some of its writes (each named);
// nothing for one cancelled or never run without an error. False when it failed.
bool printOperationOutcome(const Music::SyncServiceOperation& operation, const std::string& name);

// Prints the progress line when it changed: at most once a second, and
// whenever NOW (an operation finished). Once no byte has moved for
// kStalledAfter, one line says the transfer is stalled; the next byte that
// moves is shown at once. Call it often (every tenth of a second): the stall
// is seen only by a call. Any thread.
class ProgressPrinter {
public:
    static constexpr std::chrono::seconds kStalledAfter{10};

    void update(const Music::SyncService::Status& status, bool now = false);

private:
    static double percent(const KX::Progress& progress);

    std::mutex mutex_;
    uint64_t lastCompleted_ = UINT64_MAX;
    std::chrono::steady_clock::time_point lastPrinted_{};
    std::chrono::steady_clock::time_point lastMoved_{};
    bool stalledSaid_ = false;
};

// "12.3 MB"; "m:ss" ("unknown" for a negative time).
std::string megabytes(uint64_t bytes);
std::string duration(double seconds);

}  // namespace watchmusic
