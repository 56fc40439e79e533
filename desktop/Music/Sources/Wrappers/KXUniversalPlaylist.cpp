/*
 * Wraps a merged playlist in a read-only object for display. The factories refuse a null playlist,
 * then the constructor walks the merged tracks once, wrapping those to list and gathering the
 * error flags and the missing-file count. The text methods work from these results and from the
 * local or the watch's copy, through the translated formats. An attached sync operation marks the
 * playlist as syncing and holds back the error text.
 */
#include "desktop/Music/Sources/Wrappers/KXUniversalPlaylist.h"

#include "desktop/Utils/KXNumberFormatterUtils.h"
#include "platform/session/Localization.h"

namespace {

// FORMAT with its PLACEHOLDERs replaced by VALUES in turn; a value is never
// searched again. Translated formats never reach printf.
std::string substitute(std::string format, const std::string& placeholder, const std::vector<std::string>& values) {
    // With "%@, %@" and the values "1 Song" and "1h 5m", the first value ends at 6, the search
    // goes on from there and finds the second placeholder at 8, giving "1 Song, 1h 5m".
    size_t from = 0;
    for (const std::string& value : values) {
        const auto at = format.find(placeholder, from);
        // Values left over are dropped when a translation has fewer placeholders.
        if (at == std::string::npos) break;
        format.replace(at, placeholder.size(), value);
        from = at + value.size();
    }
    return format;
}

std::string countText(const char* one, const char* many, size_t count) {
    // Only exactly 1 takes the singular text; 0 goes through the plural one.
    if (count == 1) return platform::localized(one);
    return substitute(platform::localized(many), "%lu", {std::to_string(count)});
}

// A file on the watch whose local entry has no file.
bool isMissingLocalFile(const Music::MergedTrack& track) {
    return track.getLocalError() == Music::LocalTrack::NO_FILE && track.getRemoteTrack() &&
           track.getRemoteError() == Music::RemoteTrack::PRESENT;
}

}  // namespace

std::shared_ptr<const KXUniversalPlaylist> KXUniversalPlaylist::playlistWithMergedPlaylistIsVerified(
    const Music::MergedPlaylistPtr& mergedPlaylist, bool isVerified) {
    return playlistWithMergedPlaylistIsVerifiedOperation(mergedPlaylist, isVerified, nullptr);
}

std::shared_ptr<const KXUniversalPlaylist> KXUniversalPlaylist::playlistWithMergedPlaylistIsVerifiedOperation(
    const Music::MergedPlaylistPtr& mergedPlaylist, bool isVerified,
    const KXUniversalPlaylistSyncOperationPtr& operation) {
    // The constructor dereferences the pointer in its initializer list, so null has to stop here.
    if (!mergedPlaylist) return nullptr;
    return std::make_shared<const KXUniversalPlaylist>(mergedPlaylist, isVerified, operation);
}

KXUniversalPlaylist::KXUniversalPlaylist(const Music::MergedPlaylistPtr& mergedPlaylist, bool isVerified,
                                         const KXUniversalPlaylistSyncOperationPtr& operation)
    : mergedPlaylist_(mergedPlaylist),
      isVerified_(isVerified),
      playlistId_(mergedPlaylist->getPlaylistId()),
      syncOperation_(operation) {
    buildTracks();
}

void KXUniversalPlaylist::buildTracks() {
    const bool takeAll = mergedPlaylist_->getSyncStatus() == Music::SyncStatus::TO_DELETE;
    for (const Music::MergedTrackPtr& merged : mergedPlaylist_->getTracks()) {
        // Counted before the filter below, so an entry counts whether or not it ends up listed.
        if (merged && isMissingLocalFile(*merged)) ++missingLocalFilesCount_;
        if (!merged || (!takeAll && !merged->getLocalTrack())) continue;
        auto track = KXUniversalTrack::create(merged);
        if (!track) continue;
        // The flags must be read before the push_back, which moves the pointer out of track.
        hasLocalError_ = hasLocalError_ || track->hasLocalError();
        hasRemoteError_ = hasRemoteError_ || track->hasRemoteError();
        tracks_.push_back(std::move(track));
    }
}

// Without a local copy the watch's copy is read unchecked, so the merged playlist must have at
// least one of the two; duration() relies on the same.
const std::string& KXUniversalPlaylist::name() const {
    if (const auto& local = mergedPlaylist_->getLocalPlaylist()) return local->getName();
    return mergedPlaylist_->getRemotePlaylist()->getName();
}

uint32_t KXUniversalPlaylist::duration() const {
    if (const auto& local = mergedPlaylist_->getLocalPlaylist()) return local->getDuration();
    return mergedPlaylist_->getRemotePlaylist()->getDuration();
}

bool KXUniversalPlaylist::isLocalInstanceInitialized() const {
    const auto& local = mergedPlaylist_->getLocalPlaylist();
    return local && local->isInitialized();
}

std::string KXUniversalPlaylist::debugDescription() const { return name() + " (" + playlistId_ + ")"; }

std::string KXUniversalPlaylist::makeSongsInfo() const { return countText("1 Song", "%lu Songs", tracks_.size()); }

// The duration is the playlist's own figure, not a sum over the listed tracks.
std::string KXUniversalPlaylist::makeDurationInfo() const {
    return KXNumberFormatterUtils::formattedTextForDuration(duration(), true);
}

std::string KXUniversalPlaylist::makeFullInfo() const {
    return substitute(platform::localized("%@, %@"), "%@", {makeSongsInfo(), makeDurationInfo()});
}

std::optional<std::string> KXUniversalPlaylist::makeErrorText() const {
    if (!hasRemoteInstance() || !hasError() || isSyncing()) return std::nullopt;
    size_t failed = 0;
    // A track with both a local and a watch error counts once.
    for (const auto& track : tracks_)
        if (track->hasError()) ++failed;
    // The flags date from creation while the tracks are asked again here, so a count of zero gives
    // no text instead of "0 Songs Not Transferred".
    if (failed == 0) return std::nullopt;
    return notTransferredText(failed);
}

std::string KXUniversalPlaylist::notTransferredText(size_t count) {
    return countText("1 Song Not Transferred", "%lu Songs Not Transferred", count);
}
