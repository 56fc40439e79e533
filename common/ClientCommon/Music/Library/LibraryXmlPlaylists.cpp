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

// TEXT from the file as a note shows it: at most 200 bytes of it.
std::string shown(std::string_view text) {
    constexpr std::size_t kShown = 200;
    return text.size() <= kShown ? std::string(text) : std::string(text.substr(0, kShown)) + "...";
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
        why = "location \"" + shown(*location) + "\": " + path.error().message;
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

// The notes of one read: at most kMaxNotes named, then how many more.
class Notes {
public:
    explicit Notes(std::vector<std::string>& out) : out_(out) {}
    void add(std::string text) {
        if (out_.size() < kMaxNotes)
            out_.push_back(KX::replacingInvalidUTF8(text));
        else
            ++more_;
    }
    void finish() {
        if (more_ > 0) out_.push_back(std::to_string(more_) + " more records or values left out or skipped");
    }

private:
    std::vector<std::string>& out_;
    std::size_t more_ = 0;
};

std::string lineText(long line) { return "line " + std::to_string(line); }

// What one track dictionary gave: its record, or why it has none.
struct TrackEntry {
    std::optional<LocalTrackInfo> track;
    std::string why;
    long line = 0;
    std::string unfound;  // a location written on Windows that names no file either way: the paths tried
};
using Tracks = std::map<std::string, TrackEntry, std::less<>>;

// One item of "Playlist Items": the track it names, if it names one.
struct PlaylistItem {
    std::optional<int64_t> trackId;
    long line = 0;
};

struct PlaylistEntry {
    Fields fields;
    std::vector<PlaylistItem> items;
};

// The track dictionary at the cursor, made a record at once.
TrackEntry trackEntryOf(pl::Stream& stream, const OtherUsersFolders& others, platform::Expected<void>& read) {
    TrackEntry entry;
    entry.line = stream.line();
    if (stream.kind() != pl::Stream::Kind::Dictionary) {
        entry.why = "not a dictionary";
        return entry;
    }
    auto fields = fieldsOf(stream, kTrackKeys);
    if (!fields) {
        read = fields.error();
        return entry;
    }
    entry.track = trackOf(*fields, others, entry.why);
    if (entry.track) {
        const std::string& path = entry.track->sourceInfo.filePath;
        const std::string_view withoutDrive = KX::FileURL::withoutDriveLetter(path);
        if (withoutDrive.size() != path.size())
            entry.unfound = "\"" + shown(*pl::stringFor(*fields, "Location")) + "\" names no file; tried \"" +
                            shown(path) + "\" and \"" + shown(withoutDrive) + "\"";
    }
    return entry;
}

// The "Tracks" dictionary at the cursor, each track made a record at once
// under its key, the decimal Track ID that playlist items name it by. Of two
// tracks with one key the first is kept.
platform::Expected<void> readTracks(pl::Stream& stream, const OtherUsersFolders& others, Tracks& tracks, Notes& notes) {
    return stream.forEachEntry([&](std::string& key) -> platform::Expected<void> {
        platform::Expected<void> read;
        TrackEntry entry = trackEntryOf(stream, others, read);
        if (!read) return read;
        if (const auto first = tracks.find(key); first != tracks.end()) {
            notes.add("Track " + shown(key) + " (" + lineText(entry.line) + ") left out: the track at " +
                      lineText(first->second.line) + " has that Track ID; the first is kept");
            return {};
        }
        tracks.emplace(std::move(key), std::move(entry));
        return {};
    });
}

// The items of the "Playlist Items" array at the cursor; an item that is no
// dictionary with an integer "Track ID" names no track.
platform::Expected<void> readItems(pl::Stream& stream, std::vector<PlaylistItem>& items) {
    return stream.forEachItem([&]() -> platform::Expected<void> {
        PlaylistItem item;
        item.line = stream.line();
        if (stream.kind() == pl::Stream::Kind::Dictionary) {
            auto fields = fieldsOf(stream, {"Track ID"});
            if (!fields) return fields.error();
            if (const int64_t* id = pl::integerFor(*fields, "Track ID")) item.trackId = *id;
        }
        items.push_back(item);
        return {};
    });
}

platform::Expected<void> readPlaylist(pl::Stream& stream, PlaylistEntry& playlist) {
    return stream.forEachEntry([&](std::string& key) -> platform::Expected<void> {
        if (key == "Playlist Items") {
            playlist.items.clear();
            if (stream.kind() != pl::Stream::Kind::Array) return {};
            return readItems(stream, playlist.items);
        }
        if (!isWanted(key, kPlaylistKeys)) return {};
        return keepField(stream, std::move(key), playlist.fields);
    });
}

// The "Playlists" array at the cursor; a skipped playlist keeps no items.
platform::Expected<void> readPlaylists(pl::Stream& stream, std::vector<PlaylistEntry>& playlists) {
    return stream.forEachItem([&]() -> platform::Expected<void> {
        if (stream.kind() != pl::Stream::Kind::Dictionary) return {};
        PlaylistEntry playlist;
        if (auto read = readPlaylist(stream, playlist); !read) return read;
        if (!skipReason(playlist.fields).empty()) playlist.items = {};
        playlists.push_back(std::move(playlist));
        return {};
    });
}

void addPlaylist(const PlaylistEntry& entry, Tracks& tracks, const std::string& machineId, Result& result,
                 Notes& notes) {
    const Fields& dict = entry.fields;
    const std::string name = textFor(dict, "Name");
    const std::string nameShown = shown(name);
    if (const std::string reason = skipReason(dict); !reason.empty()) {
        notes.add("Playlist '" + nameShown + "' skipped: " + reason);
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
    for (const PlaylistItem& item : entry.items) {
        const std::string itemText = "Item of '" + nameShown + "' (" + lineText(item.line) + ") left out: ";
        if (!item.trackId) {
            notes.add(itemText + "no integer \"Track ID\"");
            continue;
        }
        const std::string trackId = std::to_string(*item.trackId);
        const auto found = tracks.find(trackId);
        if (found == tracks.end()) {
            notes.add(itemText + "no track has Track ID " + trackId);
            continue;
        }
        TrackEntry& track = found->second;
        if (!track.track) {
            notes.add("Track " + trackId + " of '" + nameShown + "' (" + lineText(track.line) +
                      ") skipped: " + track.why);
            continue;
        }
        if (!track.unfound.empty()) {
            notes.add("Track " + trackId + " (" + lineText(track.line) + "): " + track.unfound);
            track.unfound.clear();  // said once
        }
        info.tracksInfo.push_back(*track.track);
    }
    if (info.tracksInfo.empty()) {
        notes.add("Playlist '" + nameShown + "' has no tracks. So it will be skipped.");
        return;
    }
    result.playlists.push_back(std::move(info));
}

platform::Error unreadable(const platform::Error& error) {
    return failure(kUnreadable, "Failed to load a dictionary: " + error.message);
}

// The library of the top-level dictionary at the cursor. A value whose
// text does not parse is left out, and said, where it is.
platform::Expected<Result> libraryOf(pl::Stream& stream, const std::string& machineId,
                                     const OtherUsersFolders& others) {
    Result result;
    Notes notes(result.notes);
    stream.setBadValueHandler([&](const platform::Error& error) { notes.add("Value left out: " + error.message); });
    bool hasLibraryId = false;
    Tracks tracks;
    std::vector<PlaylistEntry> playlists;
    auto read = stream.forEachEntry([&](std::string& key) -> platform::Expected<void> {
        if (key == "Library Persistent ID") hasLibraryId = true;
        if (key == "Tracks") {
            tracks.clear();
            if (stream.kind() == pl::Stream::Kind::Dictionary) return readTracks(stream, others, tracks, notes);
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
    for (const PlaylistEntry& playlist : playlists) addPlaylist(playlist, tracks, machineId, result, notes);
    notes.finish();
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
    if (*library)
        for (std::string& note : (*library)->notes) note = KX::replacingInvalidUTF8(path) + ": " + note;
    return std::move(*library);
}

}  // namespace Music::LibraryXmlPlaylists
