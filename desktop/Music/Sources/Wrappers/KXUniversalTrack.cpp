/*
 * Presents one merged track to the display code. Texts and duration go through metadata(), which
 * picks the local copy before the watch's, while path, URL and file problem come from the local
 * copy alone. Error codes are read from the merged track at each call; the identity key is taken
 * once at creation.
 */
#include "desktop/Music/Sources/Wrappers/KXUniversalTrack.h"

#include "desktop/Music/Sources/Library/KXMusicUtils.h"

std::shared_ptr<const KXUniversalTrack> KXUniversalTrack::create(const Music::MergedTrackPtr& mergedTrack) {
    if (!mergedTrack) return nullptr;
    return std::make_shared<const KXUniversalTrack>(mergedTrack);
}

KXUniversalTrack::KXUniversalTrack(const Music::MergedTrackPtr& mergedTrack)
    : mergedTrack_(mergedTrack), trackId_(mergedTrack->getIdentity().getKey()) {}

const Music::TrackMetadata& KXUniversalTrack::metadata() const {
    if (const auto& local = mergedTrack_->getLocalTrack()) return local->getMetadata();
    if (const auto& remote = mergedTrack_->getRemoteTrack()) return remote->getMetadata();
    // With neither copy present, one shared empty object lets the method still return a valid
    // reference.
    static const Music::TrackMetadata none;
    return none;
}

std::string KXUniversalTrack::title() const { return metadata().title; }
std::string KXUniversalTrack::artist() const { return metadata().artist; }
std::string KXUniversalTrack::album() const { return metadata().album; }
uint32_t KXUniversalTrack::duration() const { return metadata().duration; }

std::string KXUniversalTrack::localFilePath() const {
    const auto& local = mergedTrack_->getLocalTrack();
    return local ? local->getSourceInfo().filePath : std::string();
}

std::string KXUniversalTrack::localURL() const {
    const auto& local = mergedTrack_->getLocalTrack();
    return local ? KXMusicUtils::urlFromTrackFilePath(local->getSourceInfo().filePath) : std::string();
}

std::optional<Music::FileProblem> KXUniversalTrack::localFileProblem() const {
    // A file problem is given only alongside the missing-file error; the pointer test protects the
    // dereference below.
    if (localError() != Music::LocalTrack::NO_FILE || !mergedTrack_->getLocalTrack()) return std::nullopt;
    return mergedTrack_->getLocalTrack()->getFileProblem();
}
