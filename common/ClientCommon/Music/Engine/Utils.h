#pragma once
// Small stateless helpers the engine shares: the watch's base URL
// (Connection), the names and paths of the music folder on the watch
// (Personal), and playlist comparison and clean-up (Playlists).
//
// Guarantees:
// - Free functions without state; safe from any thread; nothing throws
//   except std::bad_alloc.
// - Paths that come from the watch's own files are taken only in the shapes
//   the engine writes: a playlist file is NAME/playlist.jspf directly below
//   "/personal", a track file is one plain file name inside its playlist's
//   folder. A plain name is one component of valid UTF-8: not empty, not
//   "." or "..", and without "/", "\", "%", NUL or other control characters.
//   Nothing built from such text can name "/personal" itself or anything
//   outside it, and the writers (which put U+FFFD in place of bytes that are
//   not UTF-8) write it as it was read, so it never names another entry.

#include <memory>
#include <optional>
#include <string>
#include <type_traits>

#include "common/ClientCommon/Music/Engine/Playlist.h"
#include "common/ClientCommon/Site/TrackerInfo.h"
#include "common/ClientCommon/WebDAV/Path.h"

namespace Music {

class MergedPlaylist;

namespace Utils {

inline const std::string ROOT_PATH_PERSONAL = "/personal";
inline const std::string PLAYLIST_FILE_EXTENSION = "jspf";
inline const std::string MASTER_PLAYLIST_FILENAME = "playlists." + PLAYLIST_FILE_EXTENSION;
inline const std::string ALL_TRACKS_PLAYLIST_FILENAME = "playlist." + PLAYLIST_FILE_EXTENSION;
inline const std::string PLAYLIST_FILENAME = "playlist." + PLAYLIST_FILE_EXTENSION;
inline const std::string DEFAULT_FILE_EXTENSION = "sbc";

namespace Connection {
// SCHEME "://" ADDRESS ":" PORT: "https" and 443 when SECURE, else "http" and
// 8080. ADDRESS is used unchanged, except that an IPv6 address is put between
// brackets (with a zone's "%" escaped), as a URL needs it.
std::string makeConnectionString(const std::string& address, bool secure);
// The same for a tracker's record; empty when the record has no version or no
// address, so a watch that was never located gives no connection at all.
std::string makeConnectionString(const Site::TrackerInfo& tracker, bool secure);
}  // namespace Connection

namespace Personal {
WebDav::Path getRootPath();
WebDav::Path getMasterPlaylistPath();
// A new random lower-case UUID: the folder name of a playlist new to the watch.
std::string generateUniqueFilename();
std::string getTrackFileExtention();
std::string getMasterPlaylistFileName();
std::string getAllTtacksPlaylistFileName();
std::string getPlaylistFileName();

// Longest plain name accepted.
constexpr size_t kMaxNameLength = 255;
// One path component the engine may read, write or delete (see above).
bool isPlainName(const std::string& name);
// True for /personal/NAME/playlist.jspf with a plain NAME.
bool isPlaylistFilePath(const WebDav::Path& path);
// True for /personal/NAME with a plain NAME.
bool isPlaylistFolderPath(const WebDav::Path& path);
// The playlist file named by LOCATION relative to "/personal" (a master
// file's entry): only "NAME/playlist.jspf" with a plain NAME.
std::optional<WebDav::Path> playlistFilePathForLocation(const std::string& location);
// The track file named by LOCATION relative to FOLDER (a playlist file's
// entry): only a plain file name.
std::optional<WebDav::Path> trackFilePathForLocation(const std::string& location, const WebDav::Path& folder);
}  // namespace Personal

namespace Playlists {
template <class A, class B>
requires(!std::is_same_v<std::remove_const_t<A>, MergedPlaylist>) bool isSamePlaylist(const std::shared_ptr<A>& a,
                                                                                      const std::shared_ptr<B>& b) {
    return a && b && a->getId() == b->getId();
}
bool isSamePlaylist(const std::shared_ptr<const MergedPlaylist>& merged, const LocalPlaylistPtr& playlist);
bool isSamePlaylist(const std::shared_ptr<const MergedPlaylist>& merged, const RemotePlaylistPtr& playlist);

// PLAYLIST with the tracks of missing files taken out of their entries; null
// when no entry has a present file; PLAYLIST itself when nothing changed.
RemotePlaylistPtr validatePlaylist(const RemotePlaylistPtr& playlist);
}  // namespace Playlists

}  // namespace Utils
}  // namespace Music
