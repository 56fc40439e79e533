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
    kNotXml = 1,     // not well-formed XML, also after the earlier form's names were mended
    kNoRoot = 2,     // no "playlists" root element
    kTooLarge = 3,   // larger than kMaxBytes
};
inline constexpr std::size_t kMaxBytes = 64u << 20;

platform::Expected<std::vector<LocalPlaylistInfo>> parse(std::string_view bytes);
std::string serialize(const std::vector<LocalPlaylistInfo>& playlists);

}  // namespace Music::PlaylistStoreFile
