// M3U playlists in music folders, as any player writes them. Properties: the
// texts of a read playlist are valid UTF-8; no track path is empty or holds a
// NUL byte; a path resolved in the playlist's folder is absolute and has no
// "." or ".." left in it; the tracks' memory keeps to its bound.

#include "common/ClientCommon/Music/Library/M3UPlaylist.h"
#include "common/ClientCommon/Util/UTF8.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Music::M3UPlaylist::Limits limits;
    limits.maxTrackBytes = 1000 * (sizeof(Music::LocalTrackInfo) + 64);
    limits.maxLineBytes = 4096;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto info = Music::M3UPlaylist::parse(bytes, "/music/Fuzz/list.m3u", "0machine", limits);
    if (!info) return 0;
    std::size_t trackBytes = 0;
    for (const Music::LocalTrackInfo& track : info->tracksInfo) {
        const std::string& path = track.sourceInfo.filePath;
        trackBytes += sizeof track + path.size() + track.metadata.title.size() + track.metadata.artist.size();
        fuzz::fuzzCheck(!path.empty(), "an empty track path");
        fuzz::fuzzCheck(path.find('\0') == std::string::npos, "a NUL byte in a track path");
        fuzz::fuzzCheck(KX::isValidUTF8(track.metadata.title) && KX::isValidUTF8(track.metadata.artist),
                        "a title or artist that is not UTF-8");
        if (path.front() == '/')
            fuzz::fuzzCheck(path.find("/./") == std::string::npos && path.find("/../") == std::string::npos,
                            "a dot segment left in a resolved path");
    }
    fuzz::fuzzCheck(trackBytes <= limits.maxTrackBytes, "tracks beyond the bound of their memory");
    return 0;
}
