// watch-music: the music folder of a watch, read through the engine's
// personal music cache, and playlists synced to it through the engine's
// music device, for people who look after a watch and for checks:
//
//   watch-music [--psk HEX | --psk-file FILE] BASE-URL reload
//   watch-music [--psk HEX | --psk-file FILE] BASE-URL sync --token-file FILE [OPTIONS] --playlist NAME FILE... ...
//
// "reload" runs the engine's reload of "/personal": it repairs the folder as
// the engine would (stray files and unusable playlist folders are deleted,
// playlist files naming missing tracks are rewritten, the master and
// all-tracks files are brought up to date), then prints every playlist with
// its tracks and every file it wrote or deleted. Exit status 0 done, 1 the
// reload failed or a playlist file could not be read (the WebDAV error's name
// and code are printed), 2 wrong command line, 130 cancelled. Ctrl-C or
// SIGTERM cancels at the next poll of the request on the wire.
//
// "sync" is described in SyncCommand.h and in the usage text below.

#include "tools/common/CancelSignals.h"
#include "tools/common/DavTarget.h"
#include "tools/common/Usage.h"
#include "tools/watch-music/SyncCommand.h"
#include "tools/watch-music/SyncSetUp.h"

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "common/ClientCommon/Music/Engine/PersonalMusicCache.h"
#include "common/ClientCommon/WebDAV/API.h"
#include "common/ClientCommon/WebDAV/Connection.h"
#include "desktop/HTTPClient/HTTPClient/KXHTTPClient.h"

namespace {

// Reads the command line, then either hands the work to runSync or runs a reload here and prints
// its outcome. The key option is taken out of the arguments first, so the rest is read by
// position: address, command, then what belongs to sync. In a reload, requests go from the music
// cache through WebDav::API to RecordingSender, which forwards them to the session's sender and
// remembers what changed; main prints that list once the reload has returned. The HTTP client's
// global set-up precedes the work of either command, and its tear-down is handed the exit status.
const char* const kUsage =
    "usage: watch-music [--psk HEX | --psk-file FILE] BASE-URL reload\n"
    "       watch-music [--psk HEX | --psk-file FILE] BASE-URL sync --token-file FILE\n"
    "                   [--site-api URL] [--site-ca FILE] [--replaygain] [--remove KEY]...\n"
    "                   [--remove-others] [--playlist NAME [--key KEY] FILE...]...\n"
    "\n"
    "Works on the music folder /personal of a watch's WebDAV server at BASE-URL\n"
    "(http://HOST:PORT, or https://HOST:PORT with a key: TLS 1.2 with the watch's\n"
    "pre-shared key, given as hex text).\n"
    "Keys: --psk HEX puts the key on the command line, where every user of this\n"
    "machine can read it (ps, /proc); --psk-file FILE reads it from FILE (hex text)\n"
    "instead, so keep FILE readable by you alone (chmod 600).\n"
    "\n"
    "commands:\n"
    "  reload   read /personal as the music engine does, and repair it as the engine\n"
    "           would: files directly in /personal other than playlists.jspf and\n"
    "           playlist.jspf are deleted, a playlist folder without a usable playlist\n"
    "           file is deleted, a playlist file naming missing tracks is rewritten\n"
    "           without them, and the master and all-tracks files are rewritten when\n"
    "           they differ. Then every playlist is printed with its tracks, and every\n"
    "           file written or deleted; a playlist file the watch would not hand\n"
    "           over is named (its folder is kept) and the exit status is 1.\n"
    "  sync     put the playlists given on the watch, as the music window does: the\n"
    "           watch is read, storage is booked at the web API, each playlist's tracks\n"
    "           are sent as SBC and its playlist file is written; progress, the time\n"
    "           left and each playlist's outcome are printed.\n"
    "\n"
    "sync options:\n"
    "  --playlist NAME [--key KEY] FILE...\n"
    "                     a playlist named NAME of the music files FILE (MP3, AAC or ALAC\n"
    "                     in M4A, WAV) in this order; a file may be given twice. It runs\n"
    "                     to the next option, so a file whose name begins with \"--\" is\n"
    "                     given as ./--NAME. KEY names the playlist on the watch from run\n"
    "                     to run (NAME when not given): the same KEY with another NAME\n"
    "                     renames it, with other files changes it. Repeat for more.\n"
    "  --remove KEY       take the playlist KEY (or the playlist id `reload` prints) off\n"
    "                     the watch. Repeat for more.\n"
    "  --remove-others    take every playlist not given by --playlist off the watch.\n"
    "                     Nothing else is ever removed.\n"
    "  --token-file FILE  the signed-in user's tokens for the web API: the access token\n"
    "                     on the first line, the refresh token on the second. New tokens\n"
    "                     the web API hands out are written back (mode 0600).\n"
    "  --site-api URL     the web API at https://HOST[:PORT] instead of its own hosts\n"
    "                     (a stand-in); --site-ca FILE trusts the certificates in FILE.\n"
    "  --replaygain       measure each track's loudness and level it.\n"
    "\n"
    "Exit status: 0 done (sync: every playlist is in sync); 1 the reload or the sync\n"
    "failed, or a playlist did, or the watch refused to store some of its tracks or\n"
    "files (each is printed; nothing is taken for an empty watch); 2 wrong command\n"
    "line or unusable token file, also when the web service refuses its tokens (put\n"
    "new ones in the token file); 130 cancelled by Ctrl-C or SIGTERM.\n"
    "Ctrl-C (or SIGTERM) cancels reload at once; it cancels sync cleanly: the running\n"
    "upload stops, the result is awaited, and the next sync repairs the watch. Either\n"
    "ends within about 3 s, whatever the watch does.\n";

// Passes every request on and notes the writes and deletions that succeeded.
class RecordingSender final : public WebDav::RequestsSender {
public:
    // Shares ownership of the sender it wraps. The pointer must not be null, since the overrides
    // call through it without a check.
    explicit RecordingSender(std::shared_ptr<WebDav::RequestsSender> inner) : inner_(std::move(inner)) {}
    // One line of text per noted request, in the order the requests finished. No lock guards it,
    // so requests must not overlap each other or a reader; main reads it only after
    // reloadPlaylists has returned.
    std::vector<std::string> changes;

    // Reading requests (this one, GET and HEAD) go straight to the wrapped sender and leave no
    // entry, because they change nothing on the watch.
    KX::Result<std::vector<WebDav::PropertySet>, WebDav::Error> performPropFindRequest(
        const WebDav::Path& path, const uint8_t& depth, const uint32_t& flags,
        const WebDav::CancellationCallback& cancel) override {
        return inner_->performPropFindRequest(path, depth, flags, cancel);
    }
    WebDav::Result<WebDav::Bytes> performGetRequest(const WebDav::Path& path,
                                                    const WebDav::CancellationCallback& cancel) override {
        return inner_->performGetRequest(path, cancel);
    }
    WebDav::Result<bool> performHeadRequest(const WebDav::Path& path,
                                            const WebDav::CancellationCallback& cancel) override {
        return inner_->performHeadRequest(path, cancel);
    }
    // The inner request is an argument of note(), so it has already finished, well or badly, when
    // note() decides whether to record it. The other changing requests work the same way.
    WebDav::Result<> performPutRequest(const WebDav::Path& path, const WebDav::Bytes& body,
                                       const WebDav::CancellationCallback& cancel) override {
        return note("wrote", path, inner_->performPutRequest(path, body, cancel));
    }
    // The streaming form carries a number in its result instead of nothing; note() is a template
    // so that both PUT forms can share it and return their own result type.
    WebDav::Result<uint64_t> performPutRequest(const WebDav::Path& path, const std::shared_ptr<KX::InputStream>& stream,
                                               const WebDav::SendingCallback& sending) override {
        return note("wrote", path, inner_->performPutRequest(path, stream, sending));
    }
    WebDav::Result<> performMakeCollectionRequest(const WebDav::Path& path,
                                                  const WebDav::CancellationCallback& cancel) override {
        return note("made folder", path, inner_->performMakeCollectionRequest(path, cancel));
    }
    WebDav::Result<> performDeleteRequest(const WebDav::Path& path,
                                          const WebDav::CancellationCallback& cancel) override {
        return note("deleted", path, inner_->performDeleteRequest(path, cancel));
    }

private:
    // Takes the finished result by value and gives it back unaltered, so the caller sees exactly
    // what the wrapped sender answered, errors included.
    template <typename Result>
    Result note(const char* what, const WebDav::Path& path, Result result) {
        // A request that ended in an error is left out, even if the watch may have acted on it
        // before the answer was lost. The list therefore holds confirmed changes, not attempts.
        if (!result.isError()) changes.push_back(std::string(what) + " " + path.toString());
        return result;
    }
    std::shared_ptr<WebDav::RequestsSender> inner_;
};

// Adds the line end that the callers' messages lack and returns the shared helper's exit status,
// so main can leave with a single return statement.
int usageError(const std::string& message) { return tools::usageError("watch-music", message + "\n", kUsage); }

// Prints two heading lines and then one line per entry. The entry count in the heading includes
// entries without a track, so it agrees with the last number printed below it.
void printPlaylist(const Music::RemotePlaylist& playlist) {
    // The strings behind these c_str() pointers may be temporaries; they live until the end of the
    // whole printf statement, so the calls must stay inside it.
    std::printf("playlist \"%s\" %s\n", playlist.getName().c_str(), playlist.getPath().toString().c_str());
    std::printf("  id %s, %zu entries, %s, %llu bytes\n", playlist.getId().c_str(),
                playlist.getContent().getItems().size(), watchmusic::duration(playlist.getDuration()).c_str(),
                static_cast<unsigned long long>(playlist.getDataSize()));
    // Counted up before the check for a missing track, so the numbers are positions in the
    // playlist: with three entries of which the second has no track, the lines read 1, 2 (no
    // file), 3.
    size_t number = 0;
    for (const auto& item : playlist.getContent().getItems()) {
        ++number;
        // An entry can be in the playlist without a track behind it. There is no metadata to read
        // then, so only the source id from its identity is shown, and the loop must move on before
        // the track is dereferenced.
        if (!item->track) {
            std::printf("  %3zu. (no file) %s\n", number, item->identity.getSourceId().c_str());
            continue;
        }
        const Music::TrackMetadata& m = item->track->getMetadata();
        std::printf("  %3zu. %s - %s - %s (%s) %s\n", number, m.title.c_str(), m.artist.c_str(), m.album.c_str(),
                    watchmusic::duration(m.duration).c_str(), item->track->getPath().getFilename().c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // Help is recognised only as the very first argument, and is answered before the key or the
    // address is looked at.
    if (!args.empty() && tools::isHelpOption(args[0])) return tools::printUsage(kUsage);
    // Must run before anything is read by position. For example, "--psk HEX BASE-URL reload"
    // leaves BASE-URL as args[0] and "reload" as args[1].
    const auto psk = tools::takePskOption(args);
    if (!psk) return usageError(psk.error().message);
    // Guards the uses of args[0] and args[1] below, and the begin() + 2 given to the sync parser,
    // which is an empty range when nothing follows the command.
    if (args.size() < 2) return usageError("missing BASE-URL or COMMAND");
    const auto target = tools::davTarget(args[0], *psk);
    if (!target) return usageError(target.error().message);
    if (args[1] == "sync") {
        const auto arguments = watchmusic::parseSyncArguments(std::vector<std::string>(args.begin() + 2, args.end()));
        if (!arguments) return usageError(arguments.error().message);
        // Installed only once the command line has been accepted, and before any network work, so
        // that a signal during the sync becomes a cancel request.
        tools::installCancelSignals();
        KXHTTPClientInitGlobal();
        // runSync is evaluated first, as the argument, so the sync has returned before the global
        // tear-down begins. Its status goes through that call to become the exit status.
        return KXHTTPClientEndGlobal(watchmusic::runSync(*target, *arguments));
    }
    // Only reload gets this far, and it takes no options. The count is checked before the name, so
    // "BASE-URL foo bar" is reported as too many arguments, not as an unknown command.
    if (args.size() > 2) return usageError("too many arguments");
    if (args[1] != "reload") return usageError("unknown command '" + args[1] + "'");

    tools::installCancelSignals();
    KXHTTPClientInitGlobal();
    int status = 0;
    {
        // The inner block ends the life of the connection, session, recorder and cache before
        // KXHTTPClientEndGlobal runs below it. Keep whatever uses the HTTP client inside it.
        const auto connection = tools::connectTo(*target);
        if (!connection) return usageError("cannot set up the WebDAV client");
        const auto session = connection->createTransferSession();
        // Held here as well as by the API, because the list of changes is read from it after the
        // reload.
        const auto recorder = std::make_shared<RecordingSender>(session->getSender());
        const WebDav::API api(recorder, tools::pollCancel);
        const auto cache = Music::PersonalMusicCache::createPtr();
        const auto result = cache->reloadPlaylists(api);
        // Printed before the result is looked at: a reload that fails or is cancelled halfway may
        // already have written or deleted files, and those are still reported.
        for (const std::string& change : recorder->changes) std::printf("%s\n", change.c_str());
        // With a cancel requested, whatever error came back counts as the cancellation. A signal
        // that arrives too late to make the reload fail is ignored here, and the playlists are
        // printed as usual.
        if (result.isError() && tools::cancelRequested()) {
            std::printf("reload cancelled\n");
            status = tools::kExitCancelled;
        } else if (result.isError()) {
            std::fprintf(stderr, "watch-music: reload failed: %s (%d)\n", result.error()->name(),
                         result.error()->value());
            status = 1;
        } else {
            const auto playlists = cache->getSavedPlaylists();
            for (const auto& [id, playlist] : playlists) printPlaylist(*playlist);
            std::printf("%zu playlists\n", playlists.size());
            // A playlist file the watch would not hand over is neither listed
            // nor gone: say so, and the reload did not read the whole watch.
            for (const auto& [path, updater] : cache->getInternalData().playlistUpdaters) {
                // Updaters whose file was read are skipped, so a reload without unread files keeps
                // status 0.
                if (!updater->isUnread()) continue;
                // Dereferenced without a check: this relies on an unread updater always carrying
                // its read error.
                const WebDav::Error& error = *updater->getReadError();
                std::fprintf(stderr, "watch-music: the playlist file %s could not be read: %s\n",
                             path.toString().c_str(), tools::davErrorText(error).c_str());
                // The loop goes on, so each unread file is named, while the playlists that could
                // be read have already been listed above.
                status = 1;
            }
        }
    }
    return KXHTTPClientEndGlobal(status);
}
