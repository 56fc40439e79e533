#include "common/ClientCommon/Music/Library/PlaylistStoreFile.h"

#include <charconv>
#include <cstring>
#include <strings.h>

#include <pugixml.hpp>

namespace Music::PlaylistStoreFile {
namespace {

constexpr const char* kRoot = "playlists";
constexpr const char* kPlaylist = "playlist";

platform::Error failure(Code code, std::string message) { return {kErrorDomain, code, std::move(message)}; }

template <class Number>
Number numberOr(const char* text, Number fallback) {
    std::string_view view(text);
    while (!view.empty() && (view.front() == ' ' || view.front() == '\t' || view.front() == '\n' || view.front() == '\r'))
        view.remove_prefix(1);
    while (!view.empty() && (view.back() == ' ' || view.back() == '\t' || view.back() == '\n' || view.back() == '\r'))
        view.remove_suffix(1);
    Number value{};
    const auto [end, ec] = std::from_chars(view.data(), view.data() + view.size(), value);
    return view.empty() || ec != std::errc() || end != view.data() + view.size() ? fallback : value;
}

// The earlier form: tags whose name begins with a digit become "playlist".
// Character data cannot hold a raw "<", so every "<" starts markup.
std::string withMendedNames(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        out += bytes[i];
        if (bytes[i++] != '<') continue;
        if (i < bytes.size() && bytes[i] == '/') out += bytes[i++];
        if (i >= bytes.size() || bytes[i] < '0' || bytes[i] > '9') continue;
        out += kPlaylist;
        while (i < bytes.size() && !std::strchr(" \t\r\n/>", bytes[i])) ++i;
    }
    return out;
}

LocalTrackInfo trackOf(const pugi::xml_node& node) {
    LocalTrackInfo track;
    track.sourceInfo.filePath = node.child("filepath").text().get();
    const pugi::xml_node metadata = node.child("metadata");
    track.metadata.title = metadata.child("title").text().get();
    track.metadata.album = metadata.child("album").text().get();
    track.metadata.artist = metadata.child("artist").text().get();
    track.metadata.duration = numberOr<uint32_t>(metadata.child("duration").text().get(), 0);
    return track;
}

LocalPlaylistInfo playlistOf(const pugi::xml_node& node) {
    LocalPlaylistInfo info;
    const pugi::xml_node description = node.child("description");
    info.description.name = description.child("name").text().get();
    info.description.creationTime = numberOr<int64_t>(description.child("creationTime").text().get(), -1);
    info.description.sourceType = INTERNAL_SOURCE;
    const pugi::xml_node identity = description.child("identity");
    PlaylistIdentity& id = info.description.identity;
    id._sourceDevice = identity.child("sourceDevice").text().get();
    id._sourceId = identity.child("sourceId").text().get();
    id._sourceLocation = identity.child("sourceLocation").text().get();
    id.buildUniqueIdentifier();
    for (const pugi::xml_node& child : node.child("tracks").children()) {
        if (child.type() == pugi::node_element && strcasecmp(child.name(), "track") == 0)
            info.tracksInfo.push_back(trackOf(child));
    }
    return info;
}

struct StringSink : pugi::xml_writer {
    std::string bytes;
    void write(const void* data, size_t size) override { bytes.append(static_cast<const char*>(data), size); }
};

void addText(pugi::xml_node parent, const char* name, const std::string& text) {
    parent.append_child(name).text().set(text.c_str());
}

}  // namespace

platform::Expected<std::vector<LocalPlaylistInfo>> parse(std::string_view bytes) {
    if (bytes.size() > kMaxBytes) return failure(kTooLarge, "larger than " + std::to_string(kMaxBytes) + " bytes");
    pugi::xml_document doc;
    pugi::xml_parse_result parsed = doc.load_buffer(bytes.data(), bytes.size());
    if (!parsed) {
        const std::string mended = withMendedNames(bytes);
        if (!doc.load_buffer(mended.data(), mended.size()))
            return failure(kNotXml, std::string("not XML: ") + parsed.description() + " at byte " +
                                        std::to_string(parsed.offset));
    }
    const pugi::xml_node root = doc.child(kRoot);
    if (!root) return failure(kNoRoot, "no <playlists> element");
    std::vector<LocalPlaylistInfo> playlists;
    for (const pugi::xml_node& child : root.children())
        if (child.type() == pugi::node_element) playlists.push_back(playlistOf(child));
    return playlists;
}

std::string serialize(const std::vector<LocalPlaylistInfo>& playlists) {
    pugi::xml_document doc;
    pugi::xml_node root = doc.append_child(kRoot);
    for (const LocalPlaylistInfo& info : playlists) {
        pugi::xml_node element = root.append_child(kPlaylist);
        const PlaylistIdentity& id = info.description.identity;
        element.append_attribute("id").set_value(id._uniqueIdentifier.c_str());
        pugi::xml_node description = element.append_child("description");
        addText(description, "name", info.description.name);
        addText(description, "sourceType", std::to_string(static_cast<int>(INTERNAL_SOURCE)));
        pugi::xml_node identity = description.append_child("identity");
        addText(identity, "sourceDevice", id._sourceDevice);
        addText(identity, "sourceId", id._sourceId);
        addText(identity, "sourceLocation", id._sourceLocation);
        addText(description, "creationTime", std::to_string(info.description.creationTime));
        pugi::xml_node tracks = element.append_child("tracks");
        for (const LocalTrackInfo& track : info.tracksInfo) {
            pugi::xml_node node = tracks.append_child("track");
            addText(node, "filepath", track.sourceInfo.filePath);
            pugi::xml_node metadata = node.append_child("metadata");
            addText(metadata, "title", track.metadata.title);
            addText(metadata, "album", track.metadata.album);
            addText(metadata, "artist", track.metadata.artist);
            addText(metadata, "duration", std::to_string(track.metadata.duration));
        }
    }
    StringSink sink;
    doc.save(sink, "\t", pugi::format_default, pugi::encoding_utf8);
    return std::move(sink.bytes);
}

}  // namespace Music::PlaylistStoreFile
