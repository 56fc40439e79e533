/*
 * Turns playlists into JSON text and back, using jsoncpp values in between. The serializers build
 * a Json::Value and pass it to JSPFWriter, which writes the text itself, hashes it and puts the
 * hash into it. The parsers go through parseJSON() and playlistObject() and then read single
 * members, treating missing or mistyped ones as empty. PersonalPlaylistParser keeps state between
 * its steps: the path must be set before the tracks are parsed, and identity and tracks must be
 * read before buildPlaylistContent() joins them.
 */
#include "common/ClientCommon/Music/Engine/JSPF.h"

#include <json/writer.h>
#include <openssl/evp.h>

#include <algorithm>
#include <exception>
#include <map>
#include <optional>
#include <sstream>

#include "common/ClientCommon/Music/Engine/Utils.h"
#include "common/ClientCommon/Util/JsonReader.h"
#include "common/ClientCommon/Util/HexDigits.h"
#include "common/ClientCommon/Util/JsonUtils.h"
#include "common/ClientCommon/Util/UTF8.h"

namespace Music {

// With a null playlist only the hash is set; name and path stay as their defaults.
MasterPlaylist::Item::Item(const RemotePlaylistPtr& playlist, std::string hash) : hash(std::move(hash)) {
    if (!playlist) return;
    name = playlist->getName();
    path = playlist->getPath();
}

// Order does not count: each item is looked up anywhere in the other list, so the cost grows with
// the square of the length.
bool MasterPlaylist::isEqual(const std::shared_ptr<const MasterPlaylist>& other) const {
    if (!other || other->items.size() != items.size()) return false;
    for (const Item& item : items)
        if (std::find(other->items.begin(), other->items.end(), item) == other->items.end()) return false;
    return true;
}

// An index at or past the end changes nothing; the list does not grow.
void MasterPlaylist::repelaceItemAtIndex(size_t index, const Item& item) {
    if (index < items.size()) items[index] = item;
}

namespace JSPF {

namespace {

void appendHex16(unsigned value, std::string& out) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += KX::kLowerHexDigits[(value >> shift) & 0xf];
}

// One code point from UTF-8 at S (advanced past all but the last byte it
// used). Valid UTF-8 decodes as jsoncpp 1.9.5 decodes it; a byte that starts
// no valid sequence (a Latin-1 letter, a cut or overlong sequence, a
// surrogate) gives U+FFFD and uses that byte alone, so the bytes after it
// are read for themselves.
unsigned decodeCodepoint(const char*& s, const char* end) {
    constexpr unsigned kReplacement = 0xFFFD;
    const size_t length = KX::validUTF8SequenceLength(std::string_view(s, static_cast<size_t>(end - s)));
    const unsigned first = static_cast<unsigned char>(*s);
    // The low six bits of a continuation byte. For the bytes C3 A9, case 2 gives (0x03 << 6) |
    // 0x29 = 0xE9.
    auto cont = [&](size_t i) { return static_cast<unsigned>(static_cast<unsigned char>(s[i])) & 0x3F; };
    unsigned cp = kReplacement;
    switch (length) {
        case 1: cp = first; break;
        case 2: cp = ((first & 0x1F) << 6) | cont(1); break;
        case 3: cp = ((first & 0x0F) << 12) | (cont(1) << 6) | cont(2); break;
        case 4: cp = ((first & 0x07) << 18) | (cont(1) << 12) | (cont(2) << 6) | cont(3); break;
        // S stays on the bad byte, and the caller's loop then steps past that one byte.
        default: return kReplacement;
    }
    // Stops on the sequence's last byte because quoteString()'s loop adds one more step: for C3
    // A9, S moves by one to A9 and the loop moves past it.
    s += length - 1;
    return cp;
}

// Must agree with quoteString()'s slow path about what may stand as it is. 0x7F passes in both, so
// a text reads the same whichever path wrote it.
bool needsEscape(std::string_view text) {
    for (unsigned char c : text)
        if (c == '"' || c == '\\' || c < 0x20 || c > 0x7F) return true;
    return false;
}

std::string relative(const WebDav::Path& path, const WebDav::Path& base) {
    return path.getRelativePathForBasePath(base);
}

SerializedDataPtr writeObject(const Json::Value& value) { return JSPFWriter().write(value); }

// A location is written as an array of one string, the shape firstLocation() expects when reading.
Json::Value locationValue(const std::string& location) {
    Json::Value array(Json::arrayValue);
    array.append(location);
    return array;
}

// The first element of VALUE[KEY] when it is a non-empty array whose first
// element is a string.
std::optional<std::string> firstLocation(const Json::Value& value) {
    const Json::Value array = KX::JsonUtils::getArray(value, E_TRACK__LOCATION);
    if (array.empty() || !array[0].isString()) return std::nullopt;
    return array[0].asString();
}

// ROOT's "playlist" member when ROOT is an object and it is one; else null.
const Json::Value* playlistObject(const Json::Value& root) {
    // jsoncpp's find() refuses a value that is neither object nor null, so the type is checked
    // first. The pointer returned points into ROOT and is valid only while ROOT lives unchanged.
    if (!root.isObject()) return nullptr;
    const Json::Value* found = root.find(E_PLAYLIST.data(), E_PLAYLIST.data() + E_PLAYLIST.size());
    return found && found->isObject() ? found : nullptr;
}

// VALUE[KEY] as text (empty when it is no string), valid UTF-8: a byte that
// starts no valid sequence reads as U+FFFD, so what is kept compares equal to
// what the writer makes of it.
std::string textOf(const Json::Value& value, const std::string& key) {
    return KX::replacingInvalidUTF8(KX::JsonUtils::getString(value, key));
}

uint32_t readDuration(const Json::Value& value, const std::string& key) {
    const int duration = KX::JsonUtils::getInt(value, key);
    // A negative number becomes 0; cast directly, -1 would read as 4294967295.
    return duration < 0 ? 0 : static_cast<uint32_t>(duration);
}

}  // namespace

void JSPFWriter::quoteString(std::string_view text, std::string& out) {
    out += '"';
    // Plain ASCII text, the cheap case, is appended in one piece without decoding.
    if (!needsEscape(text)) {
        out += text;
        out += '"';
        return;
    }
    const char* end = text.data() + text.size();
    for (const char* c = text.data(); c != end; ++c) {
        switch (*c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default: {
                // Moves c itself to the last byte of the sequence, so the loop's ++c lands on the
                // next character.
                unsigned cp = decodeCodepoint(c, end);
                if (cp >= 0x20 && cp <= 0x7F) {
                    out += static_cast<char>(cp);
                } else if (cp < 0x10000) {
                    appendHex16(cp, out);
                } else {
                    cp -= 0x10000;
                    // Above U+10FFFF only the low ten bits of the high
                    // half are kept, as jsoncpp 1.9.5 writes it.
                    appendHex16(((cp >> 10) & 0x3FF) + 0xD800, out);
                    appendHex16((cp & 0x3FF) + 0xDC00, out);
                }
            }
        }
    }
    out += '"';
}

std::string JSPFWriter::md5Hex(std::string_view text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // When OpenSSL cannot compute the digest, the answer is an empty string instead of 32 digits,
    // and write() would then put that empty hash into its text.
    if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr) != 1) return {};
    std::string hex;
    hex.reserve(length * 2);
    for (unsigned i = 0; i < length; ++i) {
        hex += KX::kUpperHexDigits[digest[i] >> 4];
        hex += KX::kUpperHexDigits[digest[i] & 0xf];
    }
    return hex;
}

// For two different keys this is the order writeValue() produces: the hash key first, the identity
// key last, the others by their bytes.
bool JSPFWriter::Comparisson(const std::string& a, const std::string& b) {
    if (a == E_PLAYLIST__HASH) return true;
    if (b == E_PLAYLIST__HASH) return false;
    if (a == E_PLAYLIST__IDENTITY) return false;
    if (b == E_PLAYLIST__IDENTITY) return true;
    return a < b;
}

// Appends VALUE to buffer_ without any white space. Since the hash is computed over this text, a
// change in spacing, escaping, number format or member order changes the hash of an unchanged
// playlist.
void JSPFWriter::writeValue(const Json::Value& value) {
    switch (value.type()) {
        case Json::nullValue: buffer_ += "null"; break;
        case Json::intValue: buffer_ += std::to_string(value.asLargestInt()); break;
        case Json::uintValue: buffer_ += std::to_string(value.asLargestUInt()); break;
        case Json::realValue: buffer_ += Json::valueToString(value.asDouble()); break;
        case Json::booleanValue: buffer_ += value.asBool() ? "true" : "false"; break;
        case Json::stringValue: {
            const char* begin = nullptr;
            const char* end = nullptr;
            // The string is taken by its two ends, so a zero byte inside it does not cut it short.
            // When there is no string to point at, an empty one is written.
            if (value.getString(&begin, &end))
                quoteString(std::string_view(begin, end - begin), buffer_);
            else
                buffer_ += "\"\"";
            break;
        }
        case Json::arrayValue: {
            buffer_ += '[';
            for (Json::ArrayIndex i = 0; i < value.size(); ++i) {
                if (i) buffer_ += ',';
                writeValue(value[i]);
            }
            buffer_ += ']';
            break;
        }
        case Json::objectValue: {
            // The members come in byte order of their keys (jsoncpp's map
            // order); only "identifier" and "identity" move.
            buffer_ += '{';
            bool first = true;
            // Adds one member with its comma. The flag is shared by the three places that call it,
            // so the comma is right whether or not the hash member exists.
            auto member = [&](const char* key, size_t length, const Json::Value& member) {
                if (!first) buffer_ += ',';
                first = false;
                quoteString(std::string_view(key, length), buffer_);
                buffer_ += ':';
                writeValue(member);
            };
            if (const Json::Value* found =
                    value.find(E_PLAYLIST__HASH.data(), E_PLAYLIST__HASH.data() + E_PLAYLIST__HASH.size()))
                member(E_PLAYLIST__HASH.data(), E_PLAYLIST__HASH.size(), *found);
            for (auto it = value.begin(); it != value.end(); ++it) {
                const char* end = nullptr;
                const char* key = it.memberName(&end);
                const std::string_view name(key, end - key);
                // These two are written before and after the loop; without the skip they would
                // appear twice. The rule applies to nested objects too, because writeValue() calls
                // itself for them.
                if (name == E_PLAYLIST__HASH || name == E_PLAYLIST__IDENTITY) continue;
                member(key, name.size(), *it);
            }
            if (const Json::Value* found =
                    value.find(E_PLAYLIST__IDENTITY.data(), E_PLAYLIST__IDENTITY.data() + E_PLAYLIST__IDENTITY.size()))
                member(E_PLAYLIST__IDENTITY.data(), E_PLAYLIST__IDENTITY.size(), *found);
            buffer_ += '}';
            break;
        }
    }
}

// Hashes VALUE's bare text, while write() hashes it inside the "playlist" envelope, so the two
// give different hashes for the same value. Whatever buffer_ held before is lost.
std::string JSPFWriter::getHash(const Json::Value& value) {
    buffer_.clear();
    writeValue(value);
    return md5Hex(buffer_);
}

SerializedDataPtr JSPFWriter::write(const Json::Value& value) {
    if (!value.isObject()) return nullptr;
    // The envelope {"playlist": VALUE} is written around VALUE's own text
    // rather than built as a copy of the whole tree.
    const std::string head = "{\"" + E_PLAYLIST + "\":";
    buffer_.clear();
    buffer_ += head;
    writeValue(value);
    buffer_ += '}';
    auto result = std::make_shared<SerializedData>();
    // The hash is taken before the new identifier goes in, as a text cannot contain its own hash.
    // To check a file against its hash, the identifier has to be left out again.
    result->hash = md5Hex(buffer_);
    // For {"title":"A"} the buffer is {"playlist":{"title":"A"}}. The head is 12 characters long,
    // so the identifier goes in at index 13, right after the inner brace and before "title". An
    // empty VALUE gets no comma, which would otherwise stand before the closing brace.
    std::string identifierMember;
    quoteString(E_PLAYLIST__HASH, identifierMember);
    identifierMember += ':';
    quoteString(result->hash, identifierMember);
    // A member that is already there has to be replaced, since an insertion would give the key
    // twice. VALUE is const, so the change is made in a copy and the text is written again.
    if (value.isMember(E_PLAYLIST__HASH)) {
        Json::Value withHash = value;
        withHash[E_PLAYLIST__HASH] = result->hash;
        buffer_.clear();
        buffer_ += head;
        writeValue(withHash);
        buffer_ += '}';
    } else {
        // VALUE's text starts with "{": the identifier goes right after it.
        buffer_.insert(head.size() + 1, value.empty() ? identifierMember : identifierMember + ",");
    }
    result->data.assign(buffer_.begin(), buffer_.end());
    return result;
}

// The array and the sum of durations grow together, so a serializer that reads both afterwards
// describes exactly the tracks that were added. A null track adds to neither.
void TracksValue::addTrack(const RemoteTrackPtr& track, const std::string& location) {
    if (!track) return;
    const TrackMetadata& metadata = track->getMetadata();
    Json::Value object(Json::objectValue);
    object[E_TRACK__HASH] = track->getHash();
    object[E_TRACK__ALBUM] = metadata.album;
    object[E_TRACK__ARTIST] = metadata.artist;
    object[E_TRACK__DURATION] = Json::UInt(metadata.duration);
    object[E_TRACK__LOCATION] = locationValue(location);
    object[E_TRACK__TITLE] = metadata.title;
    tracks.append(std::move(object));
    duration += metadata.duration;
}

// Writes two lists. The identity's source tracks have one element for each playlist item, in
// order, even for an item without a file; the "tracks" list has only those with a path on the
// watch. The local path is the link between them that buildPlaylistContent() follows when the file
// is read back.
SerializedDataPtr PersonalPlaylistSerializer::serialize(const RemotePlaylistPtr& playlist) {
    if (!playlist) return nullptr;
    Json::Value object(Json::objectValue);
    object[E_PLAYLIST__NAME] = playlist->getName();
    object[E_PLAYLIST__CREATOR] = VALUE_CREATOR;
    object[E_PLAYLIST__TYPE] = 1;
    object[E_PLAYLIST__CAPABILITIES] = 3;
    const PlaylistIdentity& identity = playlist->getIdentity();
    Json::Value identityObject(Json::objectValue);
    identityObject[E_IDENTITY__VERSION] = DEFAULT_PERSONAL_PLAYLIST_VERSION;
    identityObject[E_IDENTITY__SOURCE_DEVICE] = identity.sourceDevice_;
    identityObject[E_IDENTITY__SOURCE_PLAYLIST_ID] = identity.sourceId_;
    identityObject[E_IDENTITY__SOURCE_PLAYLIST_LOCATION] = identity.sourceLocation_;

    const WebDav::Path base = playlist->getPath().getParent();
    // The key is the pointer, so tracks are told apart as objects and not by content. A track used
    // by two items has one entry here, written twice with the same path.
    std::map<RemoteTrackPtr, std::string> relativePaths;
    Json::Value sourceTracks(Json::arrayValue);
    for (const auto& item : playlist->getContent().getItems()) {
        Json::Value element(Json::objectValue);
        element[E_IDENTITY__SOURCE_TRACKS__SOURCE_PATH] = item->identity.getSourceId();
        const RemoteTrackPtr& track = item->track;
        // A track without a usable path leaves its element with the source path alone, so the item
        // keeps its place in the order. It gets no entry in the map and is therefore left out of
        // the list below.
        if (track && !track->getPath().empty() && !track->getPath().isRoot()) {
            const std::string localPath = relative(track->getPath(), base);
            element[E_IDENTITY__SOURCE_TRACKS__LOCAL_PATH] = localPath;
            element[E_IDENTITY__SOURCE_TRACKS__QUALITY] = 1;
            relativePaths[track] = localPath;
        }
        sourceTracks.append(std::move(element));
    }
    identityObject[E_IDENTITY__SOURCE_TRACKS] = std::move(sourceTracks);

    TracksValue tracks;
    for (const RemoteTrackPtr& track : playlist->getContent().getTracks())
        if (auto found = relativePaths.find(track); found != relativePaths.end()) tracks.addTrack(track, found->second);
    // The count must be read before the array is moved into the object below; after the move it
    // would no longer be reliable.
    object[E_PLAYLIST__NUM_TRACKS] = tracks.tracks.size();
    object[E_PLAYLIST__DURATION] = Json::UInt(tracks.duration);
    object[E_PLAYLIST__TRACKS] = std::move(tracks.tracks);
    object[E_PLAYLIST__IDENTITY] = std::move(identityObject);
    return writeObject(object);
}

PersonalPlaylistParser::ParseResult PersonalPlaylistParser::parse(const std::string& text, const WebDav::Path& path,
                                                                  const Delegate& delegate) {
    // The members are working space for one text. Clearing them here drops what a call that ended
    // in an exception left behind; the second call at the end frees the memory.
    resetInternalState();
    ParseResult result;
    path_ = path;
    Json::Value root;
    if (parseJSON(text, root)) {
        const Json::Value* found = playlistObject(root);
        if (found) {
            const Json::Value& playlist = *found;
            parseIdentity(playlist);
            builder_.playlist().setPath(path_);
            builder_.playlist().description().name = textOf(playlist, E_PLAYLIST__NAME);
            // Through a const reference, operator[] answers a null value for a missing member and
            // inserts nothing. A text without tracks thus still gives a playlist.
            const Json::Value& tracks = playlist[E_PLAYLIST__TRACKS];
            if (tracks.isArray())
                for (const Json::Value& track : tracks) parseTrack(track, delegate);
            buildPlaylistContent();
            result.playlist = builder_.buildRemotePlaylist();
            // The hash is the one the text states; it is not computed again from the content.
            result.hash = textOf(playlist, E_PLAYLIST__HASH);
        }
    }
    resetInternalState();
    return result;
}

void PersonalPlaylistParser::resetInternalState() {
    // The playlist built here is thrown away; the call is made for its effect on builder_.
    builder_.buildRemotePlaylist();
    parsedTracks_.clear();
    sourceTracks_ = Json::Value();
    path_ = WebDav::Path();
}

void PersonalPlaylistParser::parseIdentity(const Json::Value& playlist) {
    const Json::Value& identity = playlist[E_PLAYLIST__IDENTITY];
    // Without an identity object sourceTracks_ stays null, and buildPlaylistContent() then takes
    // the tracks as they come.
    if (!identity.isObject()) return;
    PlaylistDescription& description = builder_.playlist().description();
    description.identity.sourceDevice_ = textOf(identity, E_IDENTITY__SOURCE_DEVICE);
    description.identity.sourceId_ = textOf(identity, E_IDENTITY__SOURCE_PLAYLIST_ID);
    description.identity.sourceLocation_ = textOf(identity, E_IDENTITY__SOURCE_PLAYLIST_LOCATION);
    description.identity.buildUniqueIdentifier();
    description.sourceType = description.identity.sourceId_.empty() ? FILE_SOURCE : NO_SOURCE;
    // A copy, as ROOT belongs to parse(). A missing list gives null, which is handled like a
    // missing identity.
    sourceTracks_ = identity[E_IDENTITY__SOURCE_TRACKS];
}

void PersonalPlaylistParser::parseTrack(const Json::Value& element, const Delegate& delegate) {
    RemoteTrack::Builder builder;
    RemoteTrack& track = builder.remoteTrack();
    TrackMetadata& metadata = track.metadata();
    metadata.title = textOf(element, E_TRACK__TITLE);
    metadata.artist = textOf(element, E_TRACK__ARTIST);
    metadata.album = textOf(element, E_TRACK__ALBUM);
    metadata.duration = readDuration(element, E_TRACK__DURATION);
    track.setHash(textOf(element, E_TRACK__HASH));
    std::string location;
    if (!path_.empty() && !path_.isRoot()) {
        if (auto first = firstLocation(element)) {
            location = *first;
            // Only a plain file name in the playlist's own folder names a file.
            if (auto file = Utils::Personal::trackFilePathForLocation(location, path_.getParent())) {
                const auto info = delegate.getFileAtPath(*file);
                // The path is kept even when the delegate knows no such file; the flag records
                // whether it was found.
                builder.setFilePath(*file, info != nullptr);
                // A length of zero or below gives 0, so a negative one cannot wrap to a huge
                // unsigned size.
                track.setSize(info && info->contentLength > 0 ? static_cast<uint64_t>(info->contentLength) : 0);
            }
        }
    }
    // The location is stored even if it names no acceptable file, because buildPlaylistContent()
    // matches on this text. A track without one has an empty location, which is not searched for.
    parsedTracks_.emplace_back(std::move(location), builder.buildRemoteTrack());
}

void PersonalPlaylistParser::buildPlaylistContent() {
    RemotePlaylist::Content& content = builder_.playlist().content();
    content.clear();
    // Without a source list the file's own track order is the playlist order, and the source paths
    // are empty.
    if (!sourceTracks_.isArray()) {
        for (const auto& [location, track] : parsedTracks_) content.add("", track);
        return;
    }
    // With a source list, its order decides. Parsed tracks that no element names do not get into
    // the content.
    for (const Json::Value& element : sourceTracks_) {
        if (!element.isObject()) continue;
        const std::string localPath = textOf(element, E_IDENTITY__SOURCE_TRACKS__LOCAL_PATH);
        const std::string sourcePath = textOf(element, E_IDENTITY__SOURCE_TRACKS__SOURCE_PATH);
        RemoteTrackPtr track;
        if (!localPath.empty()) {
            auto found = std::find_if(parsedTracks_.begin(), parsedTracks_.end(),
                                      [&](const auto& pair) { return pair.first == localPath; });
            if (found != parsedTracks_.end()) {
                // Copied before the erase, which destroys the pair. Erasing means one parsed track
                // fills one item: of two entries with the same location, the first element takes
                // the first and the second takes the other.
                track = found->second;
                parsedTracks_.erase(found);
            }
        }
        // An element without a matching track is still added, with a null track, so the item and
        // its source path are not lost.
        content.add(sourcePath, track);
    }
}

SerializedDataPtr AllTracksPlaylistSerializer::serialize(const std::vector<RemoteTrackPtr>& tracks,
                                                         const WebDav::Path& base) {
    Json::Value object(Json::objectValue);
    object[E_PLAYLIST__NAME] = VALUE_ALL_TRACKS_PLAYLIST_TITLE;
    object[E_PLAYLIST__CREATOR] = VALUE_CREATOR;
    object[E_PLAYLIST__TYPE] = 9;
    object[E_PLAYLIST__CAPABILITIES] = 15;
    // Count and duration come from the tracks kept, not from the input: three tracks of which one
    // is null or has no path give a count of 2.
    TracksValue value;
    for (const RemoteTrackPtr& track : tracks)
        if (track && !track->getPath().empty() && !track->getPath().isRoot())
            value.addTrack(track, relative(track->getPath(), base));
    object[E_PLAYLIST__NUM_TRACKS] = value.tracks.size();
    object[E_PLAYLIST__DURATION] = Json::UInt(value.duration);
    object[E_PLAYLIST__TRACKS] = std::move(value.tracks);
    return writeObject(object);
}

// An empty answer can mean unreadable text, no "playlist" object or no hash in it; the caller
// cannot tell these apart.
std::string AllTracksPlaylistParser::parseHash(const std::string& text) {
    Json::Value root;
    if (!parseJSON(text, root)) return {};
    // The "playlist" object is looked at in place: a copy of 10,000 tracks
    // would cost more than the parse.
    const Json::Value* playlist = playlistObject(root);
    return playlist ? textOf(*playlist, E_PLAYLIST__HASH) : std::string();
}

SerializedDataPtr MasterPlaylistSerializer::serialize(const std::shared_ptr<const MasterPlaylist>& master,
                                                      const WebDav::Path& base) {
    if (!master) return nullptr;
    Json::Value object(Json::objectValue);
    object[E_PLAYLIST__NAME] = VALUE_MASTER_PLAYLIST_TITLE;
    object[E_PLAYLIST__CREATOR] = VALUE_CREATOR;
    Json::Value tracks(Json::arrayValue);
    for (const MasterPlaylist::Item& item : master->items) {
        // An item without a path has no location to write and is left out.
        if (item.path.empty()) continue;
        Json::Value entry(Json::objectValue);
        entry[E_TRACK__TITLE] = item.name;
        entry[E_TRACK__HASH] = item.hash;
        entry[E_TRACK__LOCATION] = locationValue(relative(item.path, base));
        tracks.append(std::move(entry));
    }
    object[E_PLAYLIST__TRACKS] = std::move(tracks);
    return writeObject(object);
}

MasterPlaylistPtr MasterPlaylistParser::parse(const std::string& text, const WebDav::Path& base) {
    Json::Value root;
    const Json::Value* found = parseJSON(text, root) ? playlistObject(root) : nullptr;
    // Null means the text is no playlist; a playlist without a track array gives an empty master
    // list instead, so callers can tell the two apart.
    if (!found) return nullptr;
    const Json::Value& playlist = *found;
    auto master = std::make_shared<MasterPlaylist>();
    const Json::Value& tracks = playlist[E_PLAYLIST__TRACKS];
    if (!tracks.isArray()) return master;
    for (const Json::Value& entry : tracks) {
        const auto location = firstLocation(entry);
        if (!location || location->empty()) continue;
        // Only NAME/playlist.jspf below the base names a playlist file.
        const auto path = Utils::Personal::playlistFilePathForLocation(*location);
        // Two steps up must reach the base: /Music/Run/playlist.jspf leads to /Music/Run and then
        // /Music, so it is accepted for the base /Music and passed over for any other.
        if (!path || path->getParent().getParent() != base) continue;
        master->items.emplace_back(textOf(entry, E_TRACK__TITLE), *path, textOf(entry, E_TRACK__HASH));
    }
    return master;
}

bool parseJSON(const std::string& text, Json::Value& root) {
    // Cleared first, so that after a failure ROOT is null and not the result of an earlier parse.
    root = Json::Value();
    if (text.empty()) return false;
    auto read = KX::readJson(text, kMaxFileSize);
    if (!read) return false;
    root = std::move(read).value();
    return true;
}

}  // namespace JSPF
}  // namespace Music
