/*
 * Builds the watch's base URL, checks names and paths under the personal music folder, and
 * compares and prunes playlists. Text read from a playlist file enters through the two
 * "ForLocation" functions, which test it with isPlainName before any of it is appended to a path.
 * The path predicates build on each other: a playlist file is accepted by its own name and then by
 * its parent folder, which must lie directly below the root. No state is kept between calls, so no
 * order of calls is needed.
 */
#include "common/ClientCommon/Music/Engine/Utils.h"

#include "common/ClientCommon/Music/Engine/MergedPlaylist.h"
#include "common/ClientCommon/Util/UTF8.h"
#include "common/ClientCommon/Util/Uuid.h"

namespace Music::Utils {

namespace {
// An IPv6 address goes between brackets in a URL, its zone's "%" written "%25".
std::string urlHost(const std::string& address) {
    // The colon test comes first, so an empty address returns here before front() is evaluated. An
    // address already in brackets is left alone, including any "%" in it; otherwise "a::b%c"
    // becomes "[a::b%25c]".
    if (address.find(':') == std::string::npos || address.front() == '[') return address;
    std::string host = "[";
    for (char c : address) host += c == '%' ? std::string("%25") : std::string(1, c);
    return host + "]";
}
}  // namespace

std::string Connection::makeConnectionString(const std::string& address, bool secure) {
    return secure ? "https://" + urlHost(address) + ":443" : "http://" + urlHost(address) + ":8080";
}

std::string Connection::makeConnectionString(const Site::TrackerInfo& tracker, bool secure) {
    if (tracker.data.version.empty() || tracker.data.ipAddress.empty()) return {};
    return makeConnectionString(tracker.data.ipAddress, secure);
}

WebDav::Path Personal::getRootPath() { return WebDav::Path(WebDav::Path::makeValidPath(ROOT_PATH_PERSONAL)); }

WebDav::Path Personal::getMasterPlaylistPath() {
    WebDav::Path path = getRootPath();
    path += MASTER_PLAYLIST_FILENAME;
    return path;
}

std::string Personal::generateUniqueFilename() { return KX::Uuid::generate(); }
std::string Personal::getTrackFileExtention() { return DEFAULT_FILE_EXTENSION; }
std::string Personal::getMasterPlaylistFileName() { return MASTER_PLAYLIST_FILENAME; }
std::string Personal::getAllTtacksPlaylistFileName() { return ALL_TRACKS_PLAYLIST_FILENAME; }
std::string Personal::getPlaylistFileName() { return PLAYLIST_FILENAME; }

bool Personal::isPlainName(const std::string& name) {
    if (name.empty() || name.size() > kMaxNameLength || name == "." || name == "..") return false;
    // The bytes are read as unsigned because, where char is signed, the bytes of a multi-byte
    // UTF-8 character would be negative, fall below 0x20 and be refused as control characters.
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7f || c == '/' || c == '\\' || c == '%') return false;
    return KX::isValidUTF8(name);
}

bool Personal::isPlaylistFolderPath(const WebDav::Path& path) {
    return getRootPath().isDirectParentOf(path) && isPlainName(path.getFilename());
}

bool Personal::isPlaylistFilePath(const WebDav::Path& path) {
    return path.getFilename() == PLAYLIST_FILENAME && isPlaylistFolderPath(path.getParent());
}

std::optional<WebDav::Path> Personal::playlistFilePathForLocation(const std::string& location) {
    const size_t slash = location.find('/');
    // The split is at the first slash and the whole rest must match, so "a/b/playlist.jspf" fails
    // because "b/playlist.jspf" is left over. A leading slash gives an empty folder name, which
    // isPlainName refuses below.
    if (slash == std::string::npos || location.substr(slash + 1) != PLAYLIST_FILENAME) return std::nullopt;
    const std::string folder = location.substr(0, slash);
    if (!isPlainName(folder)) return std::nullopt;
    WebDav::Path path = getRootPath();
    path += folder;
    path += PLAYLIST_FILENAME;
    return path;
}

std::optional<WebDav::Path> Personal::trackFilePathForLocation(const std::string& location,
                                                               const WebDav::Path& folder) {
    // The folder is checked as well as the name, so a caller can't get a track path outside a
    // playlist folder by passing some other directory.
    if (!isPlainName(location) || !isPlaylistFolderPath(folder)) return std::nullopt;
    WebDav::Path path = folder;
    path += location;
    return path;
}

namespace {
template <class P>
bool sameAsMerged(const std::shared_ptr<const MergedPlaylist>& merged, const std::shared_ptr<P>& playlist) {
    if (!merged || !playlist) return false;
    // The local side decides whenever there is one, even if the remote side has a different id.
    // With neither side set, the id comparison gets a null pointer and answers false.
    if (merged->getLocalPlaylist()) return Playlists::isSamePlaylist(merged->getLocalPlaylist(), playlist);
    return Playlists::isSamePlaylist(merged->getRemotePlaylist(), playlist);
}
}  // namespace

bool Playlists::isSamePlaylist(const std::shared_ptr<const MergedPlaylist>& merged, const LocalPlaylistPtr& playlist) {
    return sameAsMerged(merged, playlist);
}

bool Playlists::isSamePlaylist(const std::shared_ptr<const MergedPlaylist>& merged, const RemotePlaylistPtr& playlist) {
    return sameAsMerged(merged, playlist);
}

RemotePlaylistPtr Playlists::validatePlaylist(const RemotePlaylistPtr& playlist) {
    if (!playlist) return nullptr;
    RemotePlaylist::Content content;
    bool changed = false, usable = false;
    for (const auto& item : playlist->getContent().getItems()) {
        const std::string& sourceId = item->identity.getSourceId();
        // An entry that already has no track is copied as it is and doesn't count as a change.
        // Each entry keeps its place and source id, so a present, a missing and a trackless entry
        // give three entries, the last two without a track.
        if (!item->track) {
            content.add(sourceId, nullptr);
        } else if (item->track->getState() != RemoteTrack::PRESENT) {
            content.add(sourceId, nullptr);
            changed = true;
        } else {
            content.add(sourceId, item->track);
            usable = true;
        }
    }
    // This is tested before "changed": a playlist whose entries all lack a track is unchanged, yet
    // must still give null.
    if (!usable) return nullptr;
    if (!changed) return playlist;
    RemotePlaylist::Builder builder;
    builder.setFromPlaylist(playlist);
    builder.playlist().setPath(playlist->getPath());
    // Assigned after setFromPlaylist, so that the pruned entries replace whatever content the
    // builder took from the original.
    builder.playlist().content() = std::move(content);
    return builder.buildRemotePlaylist();
}

}  // namespace Music::Utils
