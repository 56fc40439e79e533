// The music library's XML property list. Properties: every reported playlist
// has tracks; every track path is an absolute path without a NUL byte (a
// decoded file URL); names are UTF-8; nesting stays within the reader's
// bounds.

#include "common/ClientCommon/Music/Library/LibraryXmlPlaylists.h"
#include "common/ClientCommon/Util/UTF8.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto result =
        Music::LibraryXmlPlaylists::parse(std::string_view(reinterpret_cast<const char*>(data), size), "0machine");
    if (!result) return 0;
    for (const Music::LocalPlaylistInfo& info : result->playlists) {
        fuzz::fuzzCheck(!info.tracksInfo.empty(), "a playlist without tracks reported");
        fuzz::fuzzCheck(KX::isValidUTF8(info.description.name), "a playlist name that is not UTF-8");
        for (const Music::LocalTrackInfo& track : info.tracksInfo) {
            const std::string& path = track.sourceInfo.filePath;
            fuzz::fuzzCheck(!path.empty() && path.front() == '/', "a track path that is not absolute");
            fuzz::fuzzCheck(path.find('\0') == std::string::npos, "a NUL byte in a track path");
            fuzz::fuzzCheck(KX::isValidUTF8(track.metadata.title) && KX::isValidUTF8(track.metadata.artist) &&
                                KX::isValidUTF8(track.metadata.album),
                            "a track name that is not UTF-8");
        }
    }
    return 0;
}
