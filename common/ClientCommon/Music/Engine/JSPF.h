#pragma once
// The watch's three JSON playlist files (one per playlist, the master file
// that lists them, the all-tracks file): the writer that gives their exact
// bytes and content identifier, and the serializers and parsers between the
// files and the model.
//
// Guarantees:
// - Output is byte-exact and stable: compact JSON without white space or a
//   final newline; in every object "identifier" first, "identity" last, the
//   other keys in byte order; strings escaped by our own quoteString, which
//   writes what jsoncpp 1.9.5 writes (see there) whatever jsoncpp version is
//   linked. The identifier is the upper-case hex MD5 of the file's text
//   written without its own "identifier" member.
// - Parsers take untrusted text through the one JSON reader: at most
//   kMaxFileSize bytes and KX::kMaxJsonDepth levels of nesting are read; nothing throws out of them (the JSON
//   library's exceptions are caught); text that is not a playlist file gives
//   no playlist. Texts read are made valid UTF-8 (a bad byte becomes
//   U+FFFD, as the writer writes it). Locations from a file name only what the engine writes: a
//   track file is a plain name in the playlist's folder, a playlist file
//   NAME/playlist.jspf (Utils::Personal); any other location names no file.
// - No state beyond one call; a parser or writer object is used by one
//   thread at a time. Nothing else throws except std::bad_alloc.

#include <json/value.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/ClientCommon/Music/Engine/Playlist.h"
#include "common/ClientCommon/WebDAV/Properties.h"

namespace Music {

// The master file in memory.
class MasterPlaylist {
public:
    struct Item {
        Item() = default;
        // PLAYLIST's name and path (empty for null) and HASH.
        Item(const RemotePlaylistPtr& playlist, std::string hash);
        Item(std::string name, WebDav::Path path, std::string hash)
            : name(std::move(name)), path(std::move(path)), hash(std::move(hash)) {}
        bool operator==(const Item&) const = default;

        std::string name;
        WebDav::Path path;
        std::string hash;
    };

    // Same count, and every item of this one equal to some item of OTHER.
    bool isEqual(const std::shared_ptr<const MasterPlaylist>& other) const;
    // An index past the end changes nothing.
    void repelaceItemAtIndex(size_t index, const Item& item);
    std::shared_ptr<MasterPlaylist> clone() const { return std::make_shared<MasterPlaylist>(*this); }

    std::vector<Item> items;
};

using MasterPlaylistPtr = std::shared_ptr<MasterPlaylist>;

namespace JSPF {

inline const std::string E_PLAYLIST = "playlist";
inline const std::string E_PLAYLIST__NAME = "title";
inline const std::string E_PLAYLIST__CREATOR = "creator";
inline const std::string E_PLAYLIST__NUM_TRACKS = "numTracks";
inline const std::string E_PLAYLIST__DURATION = "duration";
inline const std::string E_PLAYLIST__IDENTITY = "identity";
inline const std::string E_PLAYLIST__TRACKS = "track";
inline const std::string E_PLAYLIST__HASH = "identifier";
inline const std::string E_PLAYLIST__TYPE = "playlistType";
inline const std::string E_PLAYLIST__CAPABILITIES = "capabilities";
inline const std::string E_IDENTITY__VERSION = "version";
inline const std::string E_IDENTITY__SOURCE_DEVICE = "sourcedevice";
inline const std::string E_IDENTITY__SOURCE_PLAYLIST_ID = "sourceplaylistId";
inline const std::string E_IDENTITY__SOURCE_PLAYLIST_LOCATION = "sourceplaylistlocation";
inline const std::string E_IDENTITY__SOURCE_TRACKS = "sourcetracks";
inline const std::string E_IDENTITY__SOURCE_TRACKS__LOCAL_PATH = "localpath";
inline const std::string E_IDENTITY__SOURCE_TRACKS__SOURCE_PATH = "sourcepath";
inline const std::string E_IDENTITY__SOURCE_TRACKS__QUALITY = "quality";
inline const std::string E_TRACK__TITLE = "title";
inline const std::string E_TRACK__ARTIST = "creator";
inline const std::string E_TRACK__ALBUM = "album";
inline const std::string E_TRACK__DURATION = "duration";
inline const std::string E_TRACK__LOCATION = "location";
inline const std::string E_TRACK__HASH = "identifier";

inline const std::string DEFAULT_PERSONAL_PLAYLIST_VERSION = "2.0";
inline const std::string VALUE_ALL_TRACKS_PLAYLIST_TITLE = "Personal music all tracks playlist";
inline const std::string VALUE_MASTER_PLAYLIST_TITLE = "Personal music master playlist";
inline const std::string VALUE_CREATOR = "Korvex";

// Larger files are not read as playlist files.
constexpr size_t kMaxFileSize = 16u << 20;

struct SerializedData {
    std::vector<uint8_t> data;
    std::string hash;
};

using SerializedDataPtr = std::shared_ptr<SerializedData>;

class JSPFWriter {
public:
    // The file of {"playlist": VALUE} with VALUE's "identifier" set to the
    // content identifier; null when VALUE is not an object.
    SerializedDataPtr write(const Json::Value& value);
    // The upper-case hex MD5 of VALUE as writeValue writes it.
    std::string getHash(const Json::Value& value);
    // Appends VALUE's compact text to the buffer.
    void writeValue(const Json::Value& value);
    // The key order: "identifier" first, "identity" last, else bytes.
    static bool Comparisson(const std::string& a, const std::string& b);
    // Appends TEXT as a JSON string the way jsoncpp 1.9.5's writer does:
    // '"' and '\' escaped, \b \f \n \r \t, other characters below U+0020
    // as \u00XX, printable ASCII and U+007F as they are, everything else
    // decoded as UTF-8 and written as \uXXXX (lower-case hex; surrogate pairs
    // above U+FFFF); a byte that starts no valid sequence becomes \ufffd and
    // the bytes after it are written for themselves.
    // "/" is not escaped; NUL is written as \u0000.
    static void quoteString(std::string_view text, std::string& out);
    static std::string md5Hex(std::string_view text);

    const std::string& text() const { return buffer_; }

private:
    std::string buffer_;
};

class TracksValue {
public:
    // Appends a track object (null adds nothing) and adds its duration.
    void addTrack(const RemoteTrackPtr& track, const std::string& location);
    Json::Value tracks{Json::arrayValue};
    uint32_t duration = 0;
};

class PersonalPlaylistSerializer {
public:
    static SerializedDataPtr serialize(const RemotePlaylistPtr& playlist);
};

class PersonalPlaylistParser {
public:
    class Delegate {
    public:
        // The listing's entry for PATH, or null when there is no such file.
        virtual std::shared_ptr<const WebDav::ObjectInfo> getFileAtPath(const WebDav::Path& path) const = 0;

    protected:
        ~Delegate() = default;
    };

    struct ParseResult {
        RemotePlaylistPtr playlist;
        std::string hash;
    };

    ParseResult parse(const std::string& text, const WebDav::Path& path, const Delegate& delegate);

private:
    void resetInternalState();
    void parseIdentity(const Json::Value& playlist);
    void parseTrack(const Json::Value& track, const Delegate& delegate);
    void buildPlaylistContent();

    RemotePlaylist::Builder builder_;
    std::vector<std::pair<std::string, RemoteTrackPtr>> parsedTracks_;
    Json::Value sourceTracks_;
    WebDav::Path path_;
};

class AllTracksPlaylistSerializer {
public:
    static SerializedDataPtr serialize(const std::vector<RemoteTrackPtr>& tracks, const WebDav::Path& base);
};

class AllTracksPlaylistParser {
public:
    static std::string parseHash(const std::string& text);
};

class MasterPlaylistSerializer {
public:
    static SerializedDataPtr serialize(const std::shared_ptr<const MasterPlaylist>& master, const WebDav::Path& base);
};

class MasterPlaylistParser {
public:
    static MasterPlaylistPtr parse(const std::string& text, const WebDav::Path& base);
};

// Parses TEXT into ROOT within the limits above; false (ROOT null) for text
// that is too large, too deep or not JSON.
bool parseJSON(const std::string& text, Json::Value& root);

}  // namespace JSPF
}  // namespace Music
