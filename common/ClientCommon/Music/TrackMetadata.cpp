#include "common/ClientCommon/Music/TrackMetadata.h"

namespace Music {

void TrackMetadata::setNonEmptyFieldsFrom(const TrackMetadata& other) {
    if (!other.title.empty()) title = other.title;
    if (!other.artist.empty()) artist = other.artist;
    if (!other.album.empty()) album = other.album;
    duration = other.duration;
}

}  // namespace Music
