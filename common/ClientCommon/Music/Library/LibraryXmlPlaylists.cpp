#include "common/ClientCommon/Music/Library/LibraryXmlPlaylists.h"

#include <strings.h>

#include <cstdint>
#include <optional>

#include "common/ClientCommon/Formats/FileURL.h"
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
    auto path = KX::FileURL::toPath(*location);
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

void addPlaylist(const pl::Dictionary& dict, const pl::Dictionary& tracks, const std::string& machineId,
                 const OtherUsersFolders& others, Result& result) {
    const std::string name = textFor(dict, "Name");
    if (const std::string reason = skipReason(dict); !reason.empty()) {
        result.notes.push_back("Playlist '" + name + "' skipped: " + reason);
        return;
    }
    LocalPlaylistInfo info;
    PlaylistIdentity& identity = info.description.identity;
    identity._sourceDevice = machineId;
    identity._sourceId = *pl::stringFor(dict, "Playlist Persistent ID");
    identity.buildUniqueIdentifier();
    info.description.name = name;
    info.description.sourceType = ITUNES_SOURCE;
    info.description.creationTime = -1;
    if (const pl::Array* items = pl::arrayFor(dict, "Playlist Items")) {
        for (const pl::Value& item : *items) {
            const pl::Dictionary* entry = item.dictionary();
            const int64_t* trackId = entry ? pl::integerFor(*entry, "Track ID") : nullptr;
            const pl::Dictionary* trackDict = trackId ? pl::dictionaryFor(tracks, std::to_string(*trackId)) : nullptr;
            if (!trackDict) continue;
            std::string why;
            if (auto track = trackOf(*trackDict, others, why))
                info.tracksInfo.push_back(std::move(*track));
            else
                result.notes.push_back("Track " + std::to_string(*trackId) + " of '" + name + "' skipped: " + why);
        }
    }
    if (info.tracksInfo.empty()) {
        result.notes.push_back("Playlist '" + name + "' has no tracks. So it will be skipped.");
        return;
    }
    result.playlists.push_back(std::move(info));
}

}  // namespace

platform::Expected<Result> fromPropertyList(const pl::Value& library, const std::string& machineId,
                                            const OtherUsersFolders& others) {
    const pl::Dictionary* top = library.dictionary();
    if (!top || top->find("Library Persistent ID") == top->end())
        return failure(kNotLibrary, "Invalid dictionary: no \"Library Persistent ID\"");
    Result result;
    static const pl::Dictionary kNoTracks;
    const pl::Dictionary* tracks = pl::dictionaryFor(*top, "Tracks");
    if (const pl::Array* playlists = pl::arrayFor(*top, "Playlists")) {
        for (const pl::Value& playlist : *playlists)
            if (const pl::Dictionary* dict = playlist.dictionary())
                addPlaylist(*dict, tracks ? *tracks : kNoTracks, machineId, others, result);
    }
    return result;
}

platform::Expected<Result> load(const std::string& path, const std::string& machineId, std::size_t maxBytes,
                                const OtherUsersFolders& others) {
    pl::Limits limits;
    limits.maxBytes = maxBytes;
    auto library = pl::readFile(path, limits);
    if (!library) return failure(kUnreadable, "Failed to load a dictionary: " + library.error().message);
    return fromPropertyList(*library, machineId, others);
}

}  // namespace Music::LibraryXmlPlaylists
