#include "common/ClientCommon/Music/Library/LibraryXmlPlaylists.h"

#include <strings.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>

#include "common/ClientCommon/Formats/FileURL.h"
#include "common/ClientCommon/Formats/PropertyListStream.h"
#include "common/ClientCommon/Music/FileStamp.h"
#include "common/ClientCommon/Util/UTF8.h"

namespace Music::LibraryXmlPlaylists {
namespace {

namespace pl = KX::PropertyList;

platform::Error failure(Code code, std::string message) { return {kErrorDomain, code, std::move(message)}; }

// Names as UTF-8: the XML parser passes on whatever bytes the file holds.
std::string textFor(const pl::Dictionary& dict, std::string_view key) {
    const std::string* text = pl::stringFor(dict, key);
    return text ? KX::replacingInvalidUTF8(*text) : std::string();
}

bool acceptedKind(int64_t kind) { return (kind >= 200 && kind <= 204) || kind == 206; }

// The track of a track dictionary, or a note saying why there is none.
std::optional<LocalTrackInfo> trackOf(const pl::Dictionary& dict, const OtherUsersFolders& others, std::string& why) {
    const std::string* id = pl::stringFor(dict, "Persistent ID");
    const std::string* location = pl::stringFor(dict, "Location");
    const std::string* type = pl::stringFor(dict, "Track Type");
    if (!id || !location || !type || strcasecmp(type->c_str(), "File") != 0 || pl::isTrue(dict, "Has Video") ||
        pl::isTrue(dict, "Movie")) {
        why = "not a local audio file";
        return std::nullopt;
    }
    auto path = KX::FileURL::toLocalPath(*location);
    if (!path) {
        why = "location \"" + *location + "\": " + path.error().message;
        return std::nullopt;
    }
    if (const std::string folder = others.folderHolding(*path); !folder.empty()) {
        why = "location in another user's folder " + folder;
        return std::nullopt;
    }
    LocalTrackInfo track;
    track.sourceInfo.filePath = std::move(*path);
    track.sourceInfo.sourceId = *id;
    track.metadata.title = textFor(dict, "Name");
    track.metadata.artist = textFor(dict, "Artist");
    track.metadata.album = textFor(dict, "Album");
    const int64_t* milliseconds = pl::integerFor(dict, "Total Time");
    if (milliseconds && *milliseconds > 0 && *milliseconds / 1000 <= UINT32_MAX)
        track.metadata.duration = static_cast<uint32_t>(*milliseconds / 1000);
    return track;
}

// Why the playlist dictionary is skipped, or "" when it is not.
std::string skipReason(const pl::Dictionary& dict) {
    if (!pl::stringFor(dict, "Playlist Persistent ID")) return "invalid id";
    if (pl::isTrue(dict, "Master")) return "master playlist";
    if (pl::isFalse(dict, "Visible")) return "invisible";
    if (pl::isTrue(dict, "Folder")) return "folder";
    const auto kind = dict.find("Distinguished Kind");
    if (kind != dict.end() && !(kind->second.integer() && acceptedKind(*kind->second.integer())))
        return "invalid distinguished kind";
    return {};
}

// The kept keys of one dictionary entry of the library.
using Fields = pl::Dictionary;

const std::initializer_list<std::string_view> kTrackKeys = {
    "Persistent ID", "Location", "Track Type", "Has Video", "Movie", "Name", "Artist", "Album", "Total Time"};
const std::initializer_list<std::string_view> kPlaylistKeys = {"Name",   "Playlist Persistent ID", "Master", "Visible",
                                                               "Folder", "Distinguished Kind"};

bool isWanted(std::string_view key, std::initializer_list<std::string_view> wanted) {
    return std::find(wanted.begin(), wanted.end(), key) != wanted.end();
}

// Keeps the value of KEY, at the stream's cursor, in FIELDS. A dictionary or
// array is not kept: it stands as an empty <data>, a type no look-up here
// takes, so the key is there but of the wrong type, as in the whole list.
platform::Expected<void> keepField(pl::Stream& stream, std::string key, Fields& fields) {
    auto value = stream.scalar();
    if (!value) return value.error();
    fields.insert_or_assign(std::move(key), *value ? std::move(**value) : pl::Value{pl::Data{}});
    return {};
}

// The WANTED keys of the dictionary at the cursor; the others are passed
// over, checked but not kept.
platform::Expected<Fields> fieldsOf(pl::Stream& stream, std::initializer_list<std::string_view> wanted) {
    Fields fields;
    auto read = stream.forEachEntry([&](std::string& key) -> platform::Expected<void> {
        if (!isWanted(key, wanted)) return {};
        return keepField(stream, std::move(key), fields);
    });
    if (!read) return read.error();
    return fields;
}

// What one track dictionary gave: its record, or why it has none.
struct TrackEntry {
    std::optional<LocalTrackInfo> track;
    std::string why;
};
using Tracks = std::map<std::string, TrackEntry, std::less<>>;

struct PlaylistEntry {
    Fields fields;
    std::vector<int64_t> trackIds;
};

// The "Tracks" dictionary at the cursor, each track made a record at once.
platform::Expected<void> readTracks(pl::Stream& stream, const OtherUsersFolders& others, Tracks& tracks) {
    return stream.forEachEntry([&](std::string& key) -> platform::Expected<void> {
        if (stream.kind() != pl::Stream::Kind::Dictionary) {
            tracks.erase(key);  // not a track: as missing
            return {};
        }
        auto fields = fieldsOf(stream, kTrackKeys);
        if (!fields) return fields.error();
        TrackEntry entry;
        entry.track = trackOf(*fields, others, entry.why);
        tracks.insert_or_assign(std::move(key), std::move(entry));
        return {};
    });
}

// The track ids of the "Playlist Items" array at the cursor: items that are
// no dictionary with an integer "Track ID" are passed over.
platform::Expected<void> readTrackIds(pl::Stream& stream, std::vector<int64_t>& ids) {
    return stream.forEachItem([&]() -> platform::Expected<void> {
        if (stream.kind() != pl::Stream::Kind::Dictionary) return {};
        auto item = fieldsOf(stream, {"Track ID"});
        if (!item) return item.error();
        if (const int64_t* id = pl::integerFor(*item, "Track ID")) ids.push_back(*id);
        return {};
    });
}

platform::Expected<void> readPlaylist(pl::Stream& stream, PlaylistEntry& playlist) {
    return stream.forEachEntry([&](std::string& key) -> platform::Expected<void> {
        if (key == "Playlist Items") {
            playlist.trackIds.clear();
            if (stream.kind() != pl::Stream::Kind::Array) return {};
            return readTrackIds(stream, playlist.trackIds);
        }
        if (!isWanted(key, kPlaylistKeys)) return {};
        return keepField(stream, std::move(key), playlist.fields);
    });
}

// The "Playlists" array at the cursor; a skipped playlist keeps no track ids.
platform::Expected<void> readPlaylists(pl::Stream& stream, std::vector<PlaylistEntry>& playlists) {
    return stream.forEachItem([&]() -> platform::Expected<void> {
        if (stream.kind() != pl::Stream::Kind::Dictionary) return {};
        PlaylistEntry playlist;
        if (auto read = readPlaylist(stream, playlist); !read) return read;
        if (!skipReason(playlist.fields).empty()) playlist.trackIds = {};
        playlists.push_back(std::move(playlist));
        return {};
    });
}

void addPlaylist(const PlaylistEntry& entry, const Tracks& tracks, const std::string& machineId, Result& result) {
    const Fields& dict = entry.fields;
    const std::string name = textFor(dict, "Name");
    if (const std::string reason = skipReason(dict); !reason.empty()) {
        result.notes.push_back("Playlist '" + name + "' skipped: " + reason);
        return;
    }
    LocalPlaylistInfo info;
    PlaylistIdentity& identity = info.description.identity;
    identity.sourceDevice_ = machineId;
    identity.sourceId_ = *pl::stringFor(dict, "Playlist Persistent ID");
    identity.buildUniqueIdentifier();
    info.description.name = name;
    info.description.sourceType = ITUNES_SOURCE;
    info.description.creationTime = -1;
    for (const int64_t trackId : entry.trackIds) {
        const auto found = tracks.find(std::to_string(trackId));
        if (found == tracks.end()) continue;
        if (found->second.track)
            info.tracksInfo.push_back(*found->second.track);
        else
            result.notes.push_back("Track " + std::to_string(trackId) + " of '" + name +
                                   "' skipped: " + found->second.why);
    }
    if (info.tracksInfo.empty()) {
        result.notes.push_back("Playlist '" + name + "' has no tracks. So it will be skipped.");
        return;
    }
    result.playlists.push_back(std::move(info));
}

platform::Error unreadable(const platform::Error& error) {
    return failure(kUnreadable, "Failed to load a dictionary: " + error.message);
}

// The library of the top-level dictionary at the cursor.
platform::Expected<Result> libraryOf(pl::Stream& stream, const std::string& machineId,
                                     const OtherUsersFolders& others) {
    bool hasLibraryId = false;
    Tracks tracks;
    std::vector<PlaylistEntry> playlists;
    auto read = stream.forEachEntry([&](std::string& key) -> platform::Expected<void> {
        if (key == "Library Persistent ID") hasLibraryId = true;
        if (key == "Tracks") {
            tracks.clear();
            if (stream.kind() == pl::Stream::Kind::Dictionary) return readTracks(stream, others, tracks);
        }
        if (key == "Playlists") {
            playlists.clear();
            if (stream.kind() == pl::Stream::Kind::Array) return readPlaylists(stream, playlists);
        }
        return {};
    });
    if (!read) return unreadable(read.error());
    if (auto finished = stream.finish(); !finished) return unreadable(finished.error());
    if (!hasLibraryId) return failure(kNotLibrary, "Invalid dictionary: no \"Library Persistent ID\"");
    Result result;
    for (const PlaylistEntry& playlist : playlists) addPlaylist(playlist, tracks, machineId, result);
    return result;
}

platform::Expected<Result> read(pl::Stream& stream, const std::string& machineId, const OtherUsersFolders& others) {
    auto top = stream.top();
    if (!top) return unreadable(top.error());
    if (*top == pl::Stream::Kind::Dictionary) return libraryOf(stream, machineId, others);
    if (auto finished = stream.finish(); !finished) return unreadable(finished.error());
    return failure(kNotLibrary, "Invalid dictionary: no \"Library Persistent ID\"");
}

}  // namespace

platform::Expected<Result> parse(std::string_view bytes, const std::string& machineId,
                                 const OtherUsersFolders& others) {
    const auto stream = pl::Stream::openBytes(bytes);
    return read(*stream, machineId, others);
}

platform::Expected<Result> load(const std::string& path, const std::string& machineId,
                                const OtherUsersFolders& others) {
    auto library = Music::readWholeValue(
        path,
        [&]() -> platform::Expected<Result> {
            auto stream = pl::Stream::openFile(path);
            if (!stream) return unreadable(stream.error());
            return read(**stream, machineId, others);
        },
        [](const platform::Expected<Result>& read) { return bool(read); });
    if (!library) return failure(kChanged, kChangedWhileRead);
    return std::move(*library);
}

}  // namespace Music::LibraryXmlPlaylists
