/*
 * Reads and writes the XML store of playlists, keeping elements it does not know as raw text so
 * that a read followed by a write does not lose them. Reading runs from the document through each
 * playlist to its tracks, and writing builds the same tree in reverse. The strict reader retries
 * once with mended tag names and otherwise answers an error, while the salvaging reader keeps what
 * was parsed before the damage. The plain forms wrap the stored forms and carry no unknown
 * elements.
 */
#include "common/ClientCommon/Music/Library/PlaylistStoreFile.h"

#include <charconv>
#include <cstring>
#include <strings.h>

#include <pugixml.hpp>

#include "common/ClientCommon/Formats/XmlText.h"

namespace Music::PlaylistStoreFile {
namespace {

constexpr const char* kRoot = "playlists";
constexpr const char* kPlaylist = "playlist";

platform::Error failure(Code code, std::string message) { return {kErrorDomain, code, std::move(message)}; }

// White space is trimmed first because from_chars does not skip it. The rest must be one number to
// its last character: " 215\n" gives 215, while "", "12x" and a value out of range for the type
// give the fallback.
template <class Number>
Number numberOr(const char* text, Number fallback) {
    std::string_view view(text);
    while (!view.empty() &&
           (view.front() == ' ' || view.front() == '\t' || view.front() == '\n' || view.front() == '\r'))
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
    // "<7f id='x'>" becomes "<playlist id='x'>" and "</7f>" becomes "</playlist>". Only the name
    // is replaced, so attributes and content are copied as they are.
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

// A missing element needs no check: pugixml answers a null node, whose text is "". A duration that
// is absent, negative or beyond 32 bits reads as 0.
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

bool isKnownChild(const pugi::xml_node& node) {
    return strcasecmp(node.name(), "description") == 0 || strcasecmp(node.name(), "tracks") == 0;
}

LocalPlaylistInfo playlistOf(const pugi::xml_node& node) {
    LocalPlaylistInfo info;
    const pugi::xml_node description = node.child("description");
    info.description.name = description.child("name").text().get();
    info.description.creationTime = numberOr<int64_t>(description.child("creationTime").text().get(), -1);
    // Set without reading the file's "sourceType", so a playlist from the store is internal
    // whatever the file says.
    info.description.sourceType = INTERNAL_SOURCE;
    const pugi::xml_node identity = description.child("identity");
    PlaylistIdentity& id = info.description.identity;
    id.sourceDevice_ = identity.child("sourceDevice").text().get();
    id.sourceId_ = identity.child("sourceId").text().get();
    id.sourceLocation_ = identity.child("sourceLocation").text().get();
    // Called only after the three identity fields are filled in. The "id" attribute in the file is
    // not read.
    id.buildUniqueIdentifier();
    for (const pugi::xml_node& child : node.child("tracks").children()) {
        if (child.type() == pugi::node_element && strcasecmp(child.name(), "track") == 0)
            info.tracksInfo.push_back(trackOf(child));
    }
    return info;
}

StoredPlaylist storedOf(const pugi::xml_node& node) {
    StoredPlaylist stored{playlistOf(node), {}};
    // Whatever playlistOf does not look at is kept as raw XML, for serializeStored to append
    // again.
    for (const pugi::xml_node& child : node.children())
        if (child.type() == pugi::node_element && !isKnownChild(child))
            stored.unknownElements.push_back(KX::rawXmlOf(child));
    return stored;
}

std::vector<StoredPlaylist> playlistsOf(const pugi::xml_node& root) {
    std::vector<StoredPlaylist> playlists;
    // The element's name is not checked: each child element of the root counts as a playlist.
    for (const pugi::xml_node& child : root.children())
        if (child.type() == pugi::node_element) playlists.push_back(storedOf(child));
    return playlists;
}

// BYTES past any byte-order mark, white space, XML declaration, processing
// instruction, comment and document type; empty when nothing else follows.
std::string_view pastProlog(std::string_view bytes) {
    // The byte-order mark can stand only at the very start, so it is removed once, before the
    // loop.
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    for (;;) {
        while (!bytes.empty() && std::strchr(" \t\r\n", bytes.front()) && bytes.front() != '\0') bytes.remove_prefix(1);
        // "<!--" is tested before "<!" because a comment may contain ">" and ends only at "-->".
        const char* close = bytes.substr(0, 4) == "<!--" ? "-->"
                            : bytes.substr(0, 2) == "<?" ? "?>"
                            : bytes.substr(0, 2) == "<!" ? ">"
                                                         : nullptr;
        if (!close) return bytes;
        const std::size_t end = bytes.find(close);
        // A prolog cut off before its end answers empty, which looksLikeStore takes for a store.
        if (end == std::string_view::npos) return {};
        bytes.remove_prefix(end + std::strlen(close));
    }
}

void addText(pugi::xml_node parent, const char* name, const std::string& text) {
    parent.append_child(name).text().set(text.c_str());
}

}  // namespace

platform::Expected<std::vector<LocalPlaylistInfo>> parse(std::string_view bytes) {
    // Goes through parseStored and moves the records out; unknown elements are dropped here, so a
    // caller that will write the file back needs the stored form.
    auto stored = parseStored(bytes);
    if (!stored) return stored.error();
    std::vector<LocalPlaylistInfo> playlists;
    playlists.reserve(stored->size());
    for (StoredPlaylist& playlist : *stored) playlists.push_back(std::move(playlist.info));
    return playlists;
}

std::string serialize(const std::vector<LocalPlaylistInfo>& playlists) {
    std::vector<StoredPlaylist> stored;
    stored.reserve(playlists.size());
    for (const LocalPlaylistInfo& info : playlists) stored.push_back({info, {}});
    return serializeStored(stored);
}

bool looksLikeStore(std::string_view bytes) {
    // Bytes that begin with NUL, and bytes with nothing after the prolog, count as a store.
    if (!bytes.empty() && bytes.front() == '\0') return true;
    const std::string_view rest = pastProlog(bytes);
    if (rest.empty()) return true;
    const std::string_view root = "<playlists";
    // A root tag cut short still counts: "<playl" is accepted as a beginning of "<playlists",
    // while "<plugin" is not.
    if (rest.substr(0, root.size()) != root) return rest.size() < root.size() && root.substr(0, rest.size()) == rest;
    // The name must end here, so "<playlistset>" is refused.
    return rest.size() == root.size() || std::strchr(" \t\r\n/>", rest[root.size()]);
}

// Works on the partial tree that pugixml leaves after a failed parse. With the damage inside the
// third playlist, the first two are returned; if the text parses whole, all are.
std::vector<StoredPlaylist> salvage(std::string_view bytes) {
    if (bytes.size() > kMaxBytes) return {};
    pugi::xml_document doc;
    const pugi::xml_parse_result parsed = doc.load_buffer(bytes.data(), bytes.size());
    const pugi::xml_node root = doc.child(kRoot);
    std::vector<StoredPlaylist> playlists;
    for (const pugi::xml_node& child : root.children()) {
        if (child.type() != pugi::node_element) continue;
        // The parser went past every element but the last one it began: that
        // one is whole only when its end tag lies before the damage.
        const bool last = !child.next_sibling();
        // An unknown offset is -1, which turns into the largest size_t and so counts as lying
        // beyond the damage.
        const auto start = static_cast<std::size_t>(child.offset_debug());
        const auto damage = static_cast<std::size_t>(parsed.offset);
        if (last && !parsed) {
            const std::string end = std::string("</") + child.name();
            // Only the text between the element's name and the damage is searched, so an end tag
            // further on does not make a cut playlist look whole.
            if (start >= damage || bytes.substr(start, damage - start).find(end) == std::string_view::npos) break;
        }
        playlists.push_back(storedOf(child));
    }
    return playlists;
}

platform::Expected<std::vector<StoredPlaylist>> parseStored(std::string_view bytes) {
    if (bytes.size() > kMaxBytes) return failure(kTooLarge, "larger than " + std::to_string(kMaxBytes) + " bytes");
    pugi::xml_document doc;
    pugi::xml_parse_result parsed = doc.load_buffer(bytes.data(), bytes.size());
    // Names are mended only after the text fails to parse, so a well-formed file is never
    // rewritten. The error still describes the first attempt, and its offset refers to the bytes
    // as given.
    if (!parsed) {
        const std::string mended = withMendedNames(bytes);
        if (!doc.load_buffer(mended.data(), mended.size()))
            return failure(
                kNotXml, std::string("not XML: ") + parsed.description() + " at byte " + std::to_string(parsed.offset));
    }
    const pugi::xml_node root = doc.child(kRoot);
    // A missing root is an error, but an empty <playlists/> is a valid store with no playlists.
    if (!root) return failure(kNoRoot, "no <playlists> element");
    return playlistsOf(root);
}

std::string serializeStored(const std::vector<StoredPlaylist>& playlists) {
    pugi::xml_document doc;
    pugi::xml_node root = doc.append_child(kRoot);
    // Unknown elements are written after "tracks", wherever they stood in the file that was read.
    for (const auto& [info, unknownElements] : playlists) {
        pugi::xml_node element = root.append_child(kPlaylist);
        const PlaylistIdentity& id = info.description.identity;
        element.append_attribute("id").set_value(id.uniqueIdentifier_.c_str());
        pugi::xml_node description = element.append_child("description");
        addText(description, "name", info.description.name);
        addText(description, "sourceType", std::to_string(static_cast<int>(INTERNAL_SOURCE)));
        pugi::xml_node identity = description.append_child("identity");
        addText(identity, "sourceDevice", id.sourceDevice_);
        addText(identity, "sourceId", id.sourceId_);
        addText(identity, "sourceLocation", id.sourceLocation_);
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
        // Kept as read: each parsed once, so it parses again.
        for (const std::string& xml : unknownElements) (void)element.append_buffer(xml.data(), xml.size());
    }
    KX::XmlStringSink sink;
    doc.save(sink, "\t", pugi::format_default, pugi::encoding_utf8);
    // The text is a member of the sink, not a local variable, so without the explicit move it
    // would be copied.
    return std::move(sink.text);
}

}  // namespace Music::PlaylistStoreFile
