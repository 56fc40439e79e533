#pragma once
// The tracks among files and folders a person adds to a playlist: audio files
// given directly, and audio files at any depth below given folders
// (FolderWalk's guarantees apply).
//
// Accepted extensions, in any letter case: wav, mp3, mp2, m4a, ac3, aac, m4p.
// A record's title is the file name without its extension (valid UTF-8: bytes
// that are not are replaced); artist, album and duration are left for the
// playlist load to fill.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/ClientCommon/Music/Engine/Track.h"

namespace Music::TrackSearch {

bool hasAudioExtension(std::string_view name);

struct Result {
    std::vector<LocalTrackInfo> tracks;
    std::vector<std::string> notes;  // items passed over, for the log
    // The files and folders passed over, each named in the notes with why
    // (a path that is not there or no file, a file of another kind, and what
    // FolderWalk leaves out).
    std::size_t leftOut = 0;
    bool cancelled = false;
};

// The tracks of ITEMS in their order, each item taken as an absolute,
// normalised path (a relative one from the working folder) and each file
// reported once; a given file of another kind and a path that cannot be
// looked at (it does not exist, is a loop of links, is too long) are named
// in the notes with why, passed over and counted in Result::leftOut. With
// FOUND each track goes there as it is found instead of into Result::tracks.
Result find(const std::vector<std::string>& items, const std::function<bool()>& cancelled = {},
            const std::function<void(LocalTrackInfo)>& found = {});

// PATH made absolute (from the working folder) and normalised in its text:
// no ".", ".." or repeated "/" (symbolic links are kept as they are).
std::string absoluteNormal(const std::string& path);

// The record of the audio file at PATH.
LocalTrackInfo trackForFile(const std::string& path);

}  // namespace Music::TrackSearch
