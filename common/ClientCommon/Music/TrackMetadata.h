#pragma once
// The metadata of a track: title, artist, album (UTF-8) and its length in
// whole seconds. A plain value.

#include <cstdint>
#include <string>

namespace Music {

struct TrackMetadata {
    std::string title;
    std::string artist;
    std::string album;
    uint32_t duration = 0;  // whole seconds

    bool operator==(const TrackMetadata& other) const = default;

    // Takes each text of `other` that is not empty, and always its duration.
    void setNonEmptyFieldsFrom(const TrackMetadata& other);
};

}  // namespace Music
