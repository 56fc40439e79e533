#pragma once
// The tracks among files and folders a person adds to a user-made playlist
// (Music::TrackSearch), found on a task queue and delivered in batches on
// the main loop (KXSearchOperation's guarantees apply).

#include <string>
#include <vector>

#include "common/ClientCommon/Music/Engine/Track.h"
#include "desktop/Music/Sources/Library/KXSearchOperation.h"

class KXSearchTracksOperation : public KXSearchOperation<Music::LocalTrackInfo> {
public:
    KXSearchTracksOperation(std::vector<std::string> items, std::string playlistId)
        : items_(std::move(items)), playlistId_(std::move(playlistId)) {}
    const std::string& playlistId() const { return playlistId_; }

protected:
    void search() override;

private:
    const std::vector<std::string> items_;
    const std::string playlistId_;
};
