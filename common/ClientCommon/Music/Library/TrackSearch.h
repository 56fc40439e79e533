#pragma once
// The tracks among files and folders a person adds to a playlist: audio files
// given directly, and audio files at any depth below given folders
// (FolderWalk's guarantees apply).
//
// Accepted extensions, in any letter case: wav, mp3, mp2, m4a, ac3, aac, m4p.
// A record's title is the file name without its extension (valid UTF-8: bytes
// that are not are replaced); artist, album and duration are left for the
// playlist load to fill.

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
    bool cancelled = false;
};

// The tracks of ITEMS in their order; a given file of another kind is named
// in the notes, a path that does not exist is passed over. With FOUND each
// track goes there as it is found instead of into Result::tracks.
Result find(const std::vector<std::string>& items, const std::function<bool()>& cancelled = {},
            const std::function<void(LocalTrackInfo)>& found = {});

// The record of the audio file at PATH.
LocalTrackInfo trackForFile(const std::string& path);

}  // namespace Music::TrackSearch
