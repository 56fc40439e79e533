#pragma once
// The format of the user-made playlists' store file ("playlists.db"): XML,
// UTF-8, one element per playlist below the root "playlists".
//
//   <playlists>
//     <playlist id="UNIQUE-ID">
//       <description><name/><sourceType>4</sourceType>
//         <identity><sourceDevice/><sourceId/><sourceLocation/></identity>
//         <creationTime>-1</creationTime></description>
//       <tracks><track><filepath/><metadata><title/><album/><artist/><duration/></metadata></track></tracks>
//     </playlist>
//   </playlists>
//
// Earlier versions named each playlist's element after its id; ids begin with
// the machine id, which often begins with a digit, and such a name is not XML.
// The element name is therefore never read for meaning: every child of the
// root is a playlist, whatever its name, and a file of the earlier form whose
// element names begin with a digit is read as if they were "playlist".
//
// Elements of a playlist's record that this format does not know (children
// of its element other than "description" and "tracks", written by a later
// version) are kept as read (parseStored) and written back in place
// (serializeStored), so a save never drops them.
//
// Guarantees: nothing throws but std::bad_alloc; input of any bytes answers
// records or an error, never a crash. Numbers that do not parse take their
// defaults (creation time -1, duration 0). The source type is always
// INTERNAL_SOURCE. What serialize() writes, parse() reads back equal (texts
// are cut at a NUL byte, which XML cannot hold).

#include <string>
#include <string_view>
#include <vector>

#include "common/ClientCommon/Music/Engine/Track.h"
#include "platform/base/Expected.h"

namespace Music::PlaylistStoreFile {

inline constexpr const char* kErrorDomain = "Music.PlaylistStoreFile";
enum Code {
    kNotXml = 1,    // not well-formed XML, also after the earlier form's names were mended
    kNoRoot = 2,    // no "playlists" root element
    kTooLarge = 3,  // larger than kMaxBytes
};
inline constexpr std::size_t kMaxBytes = 64u << 20;

// A playlist as its file holds it: the record and the XML of its elements
// this format does not know, in their order.
struct StoredPlaylist {
    LocalPlaylistInfo info;
    std::vector<std::string> unknownElements;
};

platform::Expected<std::vector<LocalPlaylistInfo>> parse(std::string_view bytes);
std::string serialize(const std::vector<LocalPlaylistInfo>& playlists);
platform::Expected<std::vector<StoredPlaylist>> parseStored(std::string_view bytes);
std::string serializeStored(const std::vector<StoredPlaylist>& playlists);

// Whether BYTES begin as a store file does, perhaps cut short: nothing but an
// XML prolog before a "playlists" element (or before the end), or a zero
// byte first (what a crash leaves of a file whose blocks never reached the
// disk). A file that parse() refuses and that begins so is a damaged store;
// any other is not one.
bool looksLikeStore(std::string_view bytes);
// The records of a damaged store that are whole: those whose element ends
// before the damage, in their order (none when nothing before it parses).
std::vector<StoredPlaylist> salvage(std::string_view bytes);

}  // namespace Music::PlaylistStoreFile
