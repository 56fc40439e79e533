/*
 * Implements the parts of the playlist types that are not templates: the entry key, the data sizes
 * and the last step of building a local playlist. The sizes are computed by the builder once, when
 * it hands the playlist out.
 */
#include "common/ClientCommon/Music/Engine/Playlist.h"

#include <set>

namespace Music {

TrackIdentity::TrackIdentity(std::string sourceId, uint64_t index) : sourceId_(std::move(sourceId)), index_(index) {
    rebuildKey();
}

void TrackIdentity::setSourceId(std::string sourceId) {
    sourceId_ = std::move(sourceId);
    rebuildKey();
}

void TrackIdentity::setIndex(uint64_t index) {
    index_ = index;
    rebuildKey();
}

// Must run after every change of either part. Index 2 with source id "a:b" gives "2:a:b", where
// the first colon still ends the index.
void TrackIdentity::rebuildKey() { key_ = std::to_string(index_) + ":" + sourceId_; }

uint64_t LocalPlaylist::calculateDataSize() const {
    uint64_t total = 0;
    std::set<std::string> counted;
    for (const TrackPtr& track : content_.getTracks())
        if (track && !track->hasError() && counted.insert(track->getHash()).second) total += track->getSize();
    return total;
}

void LocalPlaylist::updateData() {
    initialized_ = true;
    for (const TrackPtr& track : content_.getTracks())
        if (track && track->getError() == LocalTrack::NO_READER) initialized_ = false;
}

std::shared_ptr<const LocalPlaylist> LocalPlaylist::Builder::buildLocalPlaylist() {
    // Has to precede buildPlaylist(), which gives the playlist away and leaves the builder empty.
    playlist().updateData();
    return buildPlaylist();
}

uint64_t RemotePlaylist::calculateDataSize() const {
    uint64_t total = 0;
    std::set<WebDav::Path> counted;
    for (const TrackPtr& track : content_.getTracks())
        if (track && track->getState() == RemoteTrack::PRESENT && counted.insert(track->getPath()).second)
            total += track->getSize();
    return total;
}

}  // namespace Music
