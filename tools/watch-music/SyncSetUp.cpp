/*
 * Prepares what a sync needs and words what came of it. The two tokens are read from their file
 * and checked, and TokenFileAuthentication writes each new pair back to the same file during the
 * run. loadPlaylists() and playlistsToRemove() both build identities through identityFor(), which
 * is how a key given now finds the playlist that an earlier run put on the watch. The printing
 * functions turn engine results into lines for people; ProgressPrinter guards its state with a
 * mutex, as it is called from more than one thread.
 */
#include "tools/watch-music/SyncSetUp.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>

#include "common/ClientCommon/Music/Engine/LocalPlaylistLoader.h"
#include "common/ClientCommon/Music/Engine/ServiceResultText.h"
#include "common/ClientCommon/Site/AuthenticationManager.h"
#include "desktop/KorvexMacToolkit/SystemInfoHelper.h"
#include "desktop/Music/Sources/KXLocalTrackMetadataProvider.h"
#include "desktop/Music/Sources/KXTrackReaderProvider.h"
#include "desktop/Music/Sources/Site/KXSiteRequestHandler.h"
#include "common/ClientCommon/Music/Engine/Utils.h"
#include "platform/base/AtomicFile.h"
#include "tools/common/DavTarget.h"
#include "tools/common/PskArgument.h"

namespace watchmusic {

namespace {

constexpr size_t kMaxTokenFile = 64 * 1024;
// Where the playlists given here come from, in their identity.
constexpr const char* kSourceLocation = "watch-music";

// The token set, kept in its file: every new pair the web API hands out
// (a refresh) is written back whole, so that the next run signs in with it.
class TokenFileAuthentication final : public Site::AuthenticationManager {
public:
    TokenFileAuthentication(const Site::OAuth& pair, std::string path)
        : Site::AuthenticationManager(pair), path_(std::move(path)) {}

protected:
    void onChanged(const Site::OAuth& pair) override { keepTokensInFile(path_, pair, "watch-music"); }

private:
    const std::string path_;
};

// Tokens are sent in HTTP headers: a space or a control character (a CR
// among them) would end or split the header.
bool isTokenText(const std::string& token) {
    // The bytes are compared as unsigned. As a signed char, 0xC3 would be -61 and be refused as a
    // control character. An empty token passes here, so readTokenFile() checks for that first.
    for (unsigned char c : token)
        if (c <= 0x20 || c == 0x7F) return false;
    return true;
}

// Why TRACK is skipped, as it is: what its path names when that was looked at.
std::string trackProblem(const Music::LocalTrack& track) {
    // The file problem is the more exact account and goes first. A missing file without a hint
    // falls through to the switch, which words it from the track's error code.
    if (const auto problem = track.getFileProblem()) {
        if (problem->kind != Music::FileProblem::Missing) return problem->text();
        if (!problem->hint.empty()) return "no such file; " + problem->hint;
    }
    switch (track.getError()) {
        case Music::LocalTrack::NO_FILE: return "no such file";
        case Music::LocalTrack::UNREADABLE: return "cannot be decoded";
        case Music::LocalTrack::PROTECTED: return "protected content";
        default: return "no reader";
    }
}

platform::Error tokenFileError(std::string message) {
    return tools::argumentError(std::move(message), tools::kUnreadableFile);
}

}  // namespace

platform::Expected<Site::OAuth> readTokenFile(const std::string& path, const char* tool) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return tokenFileError("cannot read the token file " + path + ": " + std::strerror(errno));
    // Checked before opening, because opening a pipe would block until somebody writes to it.
    if (!S_ISREG(st.st_mode)) return tokenFileError("the token file " + path + " is not a file");
    std::ifstream in(path, std::ios::binary);
    if (!in) return tokenFileError("cannot read the token file " + path + ": " + std::strerror(errno));
    // One byte more than the limit is asked for: a file of 65536 bytes fits, while one of 65537 or
    // more fills the buffer and is refused without being read to its end. Coming up short is the
    // normal case, and gcount() gives the true length.
    std::string text(kMaxTokenFile + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(in.gcount()));
    if (text.size() > kMaxTokenFile)
        return tokenFileError("the token file " + path + " is too large to hold two tokens");
    std::vector<std::string> lines;
    size_t start = 0;
    // Only the first two lines matter; what follows is ignored. "abc\r\ndef" gives "abc" and
    // "def": the carriage return is dropped, since isTokenText() would refuse it, and the last
    // line needs no line break.
    while (start < text.size() && lines.size() < 2) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        // For a last line without a line break this lands beyond the text, which ends the loop.
        start = end + 1;
    }
    // A blank line is not skipped, so an empty first line is an error even when two tokens follow
    // it.
    if (lines.size() < 2 || lines[0].empty() || lines[1].empty())
        return tokenFileError("the token file " + path +
                              " must hold the access token on its first line and the refresh token on its second");
    // The message names the file and not the token, which must not reach the terminal.
    if (!isTokenText(lines[0]) || !isTokenText(lines[1]))
        return tokenFileError("the token file " + path + " holds a token with a space or a control character");
    // The mask picks out the permissions of the group and of others: 0640 leaves 040 and warns,
    // 0600 leaves 0. It is a warning only, and the run goes on.
    if (st.st_mode & 077)
        std::fprintf(stderr, "%s: warning: the token file %s can be read by others (chmod 600 it)\n", tool,
                     path.c_str());
    return Site::OAuth(lines[0], lines[1]);
}

void keepTokensInFile(const std::string& path, const Site::OAuth& pair, const char* tool) {
    // A refused refresh signs out: the file keeps the old pair for the person to replace.
    if (pair.accessToken.empty() || pair.refreshToken.empty()) return;
    platform::AtomicFile::Options options;
    options.mode = 0600;
    // Written in the form readTokenFile() expects, one token a line with the access token first;
    // the two have to change together.
    const auto written = platform::AtomicFile::write(path, pair.accessToken + "\n" + pair.refreshToken + "\n", options);
    // A failed write does not stop the run, which goes on with the new pair in memory. The file
    // then still holds the earlier pair.
    if (!written)
        std::fprintf(stderr, "%s: cannot keep the new tokens in %s: %s\n", tool, path.c_str(),
                     written.error().message.c_str());
}

std::shared_ptr<Site::RequestHandler> makeSiteRequestHandler(const std::optional<SiteAddress>& siteApi,
                                                             const std::string& caFile) {
    return KXSiteRequestHandler::create(KXSiteRequestHandler::optionsReaching(siteApi, caFile));
}

std::shared_ptr<Site::API> makeSiteAPI(const SyncArguments& arguments, const Site::OAuth& tokens,
                                       std::shared_ptr<Site::AuthenticationManager>* authentication) {
    // One object serves both the web API and the caller, who may pass null when not interested in
    // the sign-in state.
    auto keeper = std::make_shared<TokenFileAuthentication>(tokens, arguments.tokenFile);
    if (authentication) *authentication = keeper;
    return Site::API::createPtr(Site::ENVIRONMENT_PRODUCTION,
                                makeSiteRequestHandler(arguments.siteApi, arguments.siteCA), keeper);
}

// The hint about the next sync is added only for a failure that has a cause text and got no
// answer; without a cause the text is a bare "failed".
std::string resultText(const Music::ServiceResult& result) {
    if (result.getType() == Music::ServiceResult::SUCCESS) return "done";
    if (result.getType() == Music::ServiceResult::CANCELLED) return "cancelled";
    const std::string cause = Music::failureCauseText(result);
    if (cause.empty()) return "failed";
    if (result.isNoAnswer()) return "failed: " + cause + "; the next sync repairs what this one left";
    return "failed: " + cause;
}

// RESULT may be null, as it is when the refresh service left none; the general sentence then
// stands alone.
std::string watchReadFailureText(const Music::ServiceResult* result) {
    const std::string text = "the watch could not be read";
    const std::string cause = result ? Music::failureCauseText(*result) : "";
    return cause.empty() ? text : text + ": " + cause;
}

namespace {

// The name must be longer than the ending, so a file called just the dot and the extension is not
// a track. The comparison heeds upper and lower case.
bool isTrackFile(const WebDav::Path& path) {
    const std::string name = path.getFilename();
    const std::string ending = "." + Music::Utils::DEFAULT_FILE_EXTENSION;
    return name.size() > ending.size() && name.compare(name.size() - ending.size(), ending.size(), ending) == 0;
}

}  // namespace

// Returns false for a failure, which the caller counts. A cancelled operation without refused
// writes prints nothing and returns true, since the cancel is reported once for the whole run.
bool printOperationOutcome(const Music::SyncServiceOperation& operation, const std::string& name) {
    const auto status = operation.getStatus();
    const bool upload = operation.isUpload();
    bool ok = true;
    // An error other than a cancel hides the list of refused writes, as it alone accounts for the
    // failure.
    if (status.error && status.error->code() != WebDav::Error::CANCELLED) {
        ok = false;
        std::printf("%s \"%s\" failed: %s\n", upload ? "uploading" : "removing", name.c_str(),
                    tools::davErrorText(*status.error).c_str());
    } else if (!status.refusedWrites.empty()) {
        // The engine went on without what the watch refused: not in sync.
        ok = false;
        std::printf("%s \"%s\" failed: the watch refused %zu of its writes\n", upload ? "uploading" : "removing",
                    name.c_str(), status.refusedWrites.size());
        for (const auto& [path, error] : status.refusedWrites)
            std::printf("  refused: %s %s: %s\n", isTrackFile(path) ? "track" : "file", path.toString().c_str(),
                        tools::davErrorText(error).c_str());
    } else if (!status.error && status.state == Music::SyncServiceOperation::STATE_FINISHED) {
        std::printf("%s \"%s\": done\n", upload ? "uploaded" : "removed", name.c_str());
    }
    std::fflush(stdout);
    return ok;
}

void ProgressPrinter::update(const Music::SyncService::Status& status, bool now) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto& info = status.progressInfo;
    // No total is known yet, so there is nothing to show; this also keeps percent() from dividing
    // by zero.
    if (info.progress.total == 0) return;
    const auto at = std::chrono::steady_clock::now();
    // Compared with the amount last printed. NOW has no effect in this branch, so an operation
    // that finishes without moving the figure adds no second line.
    if (info.progress.completed == lastCompleted_) {
        // Nothing moved: once for kStalledAfter, the line says so instead of
        // a time left that no longer means anything.
        if (stalledSaid_ || at - lastMoved_ < kStalledAfter) return;
        stalledSaid_ = true;
        const auto still = std::chrono::duration_cast<std::chrono::seconds>(at - lastMoved_).count();
        std::printf("progress: %3.0f%% (%s of %s), stalled: nothing has moved for %lld s\n", percent(info.progress),
                    megabytes(info.progress.completed).c_str(), megabytes(info.progress.total).c_str(),
                    static_cast<long long>(still));
        std::fflush(stdout);
        return;
    }
    // At most one line a second, unless the caller insists or the last line said "stalled", which
    // is corrected at once.
    if (!stalledSaid_ && !now && at - lastPrinted_ < std::chrono::seconds(1)) return;
    stalledSaid_ = false;
    // These change only with a printed line, so progress that was held back is not lost. After 40
    // MB is printed, 41 MB seen 0.3 s later is skipped, but at 1.1 s it still differs from 40 and
    // is printed.
    lastCompleted_ = info.progress.completed;
    lastMoved_ = lastPrinted_ = at;
    std::printf("progress: %3.0f%% (%s of %s), about %s left\n", percent(info.progress),
                megabytes(info.progress.completed).c_str(), megabytes(info.progress.total).c_str(),
                duration(info.remainingSeconds).c_str());
    std::fflush(stdout);
}

// The total must not be zero; update() returns before calling this when it is. 1 of 4 gives 25.
double ProgressPrinter::percent(const KX::Progress& progress) {
    return 100.0 * static_cast<double>(progress.completed) / static_cast<double>(progress.total);
}

// Counts in millions of bytes, not in units of 1024 * 1024: 1500000 gives "1.5 MB".
std::string megabytes(uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
    return text;
}

// Rounded to whole seconds before being split, so 119.6 becomes 120 and "2:00", never "1:60".
// Minutes are not carried into hours: 3600 gives "60:00". A negative value stands for an unknown
// time.
std::string duration(double seconds) {
    if (seconds < 0) return "unknown";
    const auto whole = static_cast<unsigned long>(seconds + 0.5);
    char text[32];
    std::snprintf(text, sizeof text, "%lu:%02lu", whole / 60, whole % 60);
    return text;
}

// The display name is not part of the identity, so a new name under the same key still means the
// same playlist. The machine's serial number is part of it, so the key alone does not settle the
// identity. The fields have to be filled before the identifier is built.
Music::PlaylistIdentity identityFor(const std::string& key) {
    Music::PlaylistIdentity identity;
    identity.sourceDevice_ = SystemInfoHelper::GetMachineSerialNumber();
    identity.sourceId_ = key;
    identity.sourceLocation_ = kSourceLocation;
    identity.buildUniqueIdentifier();
    return identity;
}

// Gives none when cancelled. Otherwise the list may be shorter than the playlists asked for, even
// empty, because one that cannot be loaded is reported and left out.
std::optional<std::vector<Music::LocalPlaylistPtr>> loadPlaylists(const SyncArguments& arguments,
                                                                  const std::function<bool()>& cancelled) {
    auto readers = KXTrackReaderProvider::createPtr();
    readers->setUseReplayGain(arguments.replayGain);
    const Music::LocalPlaylistLoader loader(KXLocalTrackMetadataProvider::createPtr(), readers);
    std::vector<Music::LocalPlaylistPtr> loaded;
    for (const auto& given : arguments.playlists) {
        Music::LocalPlaylistInfo info;
        info.description.identity = identityFor(given.key);
        info.description.name = given.name;
        info.description.sourceType = Music::INTERNAL_SOURCE;
        for (const auto& file : given.files)
            info.tracksInfo.push_back({Music::TrackMetadata{}, Music::TrackSourceInfo{file, ""}});
        auto playlist = loader.deepLoadPlaylist(nullptr, info, [&] { return cancelled() ? KX::CANCEL : KX::CONTINUE; });
        // Asked before the null check, or a load broken off by a cancel would be reported as a
        // playlist that cannot be loaded.
        if (cancelled()) return std::nullopt;
        if (!playlist) {
            std::fprintf(stderr, "watch-music: cannot load the playlist \"%s\"\n", given.name.c_str());
            continue;
        }
        std::printf("playlist \"%s\" (key %s): %zu entries, %s, %s of SBC\n", given.name.c_str(), given.key.c_str(),
                    playlist->getContent().getItems().size(), duration(playlist->getDuration()).c_str(),
                    megabytes(playlist->getDataSize()).c_str());
        // Tracks with an error are only listed here; the playlist itself is still kept. An entry
        // may have no track, hence the first test.
        for (const auto& item : playlist->getContent().getItems())
            if (item->track && item->track->hasError())
                std::printf("  skipped %s: %s\n", item->track->getSourceInfo().filePath.c_str(),
                            trackProblem(*item->track).c_str());
        loaded.push_back(playlist);
    }
    return loaded;
}

std::vector<Music::RemotePlaylistPtr> playlistsToRemove(const SyncArguments& arguments,
                                                        const Music::RemotePlaylistsCollection& onWatch) {
    std::set<std::string> given, asked;
    // Taken from the command line and not from what was loaded, so --remove-others spares a
    // playlist that was given but could not be loaded.
    for (const auto& playlist : arguments.playlists) given.insert(identityFor(playlist.key).uniqueIdentifier_);
    // Each key is looked for in two forms, as it stands and as the identifier built from it.
    // --remove thus takes a key used with this program as well as an identifier as the watch holds
    // it.
    for (const auto& key : arguments.remove) {
        asked.insert(key);
        asked.insert(identityFor(key).uniqueIdentifier_);
    }
    std::vector<Music::RemotePlaylistPtr> remove;
    // One pass over the watch's playlists, so each is listed at most once, even when it is asked
    // for twice or is covered by --remove-others too.
    for (const auto& [id, playlist] : onWatch)
        if (asked.count(id) || (arguments.removeOthers && !given.count(id))) remove.push_back(playlist);
    // A playlist that is not there is only mentioned, not treated as an error: the watch is
    // already as asked.
    for (const auto& key : arguments.remove)
        if (!onWatch.getPlaylistWithId(key) && !onWatch.getPlaylistWithId(identityFor(key).uniqueIdentifier_))
            std::printf("no playlist %s on the watch to remove\n", key.c_str());
    return remove;
}

}  // namespace watchmusic
