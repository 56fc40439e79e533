/*
 * Joins playlist identities into one key and builds local and remote tracks. For a local track the
 * source info and reader must be set before the build call, because only then are error, hash and
 * size derived from them. A remote track has no such step: its state is settled when its path is
 * set.
 */
#include "common/ClientCommon/Music/Engine/Track.h"

namespace Music {

void PlaylistIdentity::buildUniqueIdentifier() {
    if (sourceDevice_.empty() || (sourceId_.empty() && sourceLocation_.empty())) {
        uniqueIdentifier_.clear();
        return;
    }
    // Both colons stay when a part is empty: device "pc" with only location "a.m3u" gives
    // "pc::a.m3u".
    uniqueIdentifier_ = sourceDevice_ + ":" + sourceId_ + ":" + sourceLocation_;
}

void LocalTrack::updateData() {
    error_ = determineError();
    if (!reader_) {
        hash_.clear();
        size_ = 0;
        return;
    }
    hash_ = reader_->getHash();
    // A reader that reports an error counts for zero bytes, while its hash is still taken over.
    size_ = reader_->getError() != 0 ? 0 : reader_->getExpectedSBCDataSize();
}

int LocalTrack::determineError() const {
    if (sourceInfo_.filePath.empty()) return NO_FILE;
    if (!reader_) return NO_READER;
    // Reader codes are not the track's own: reader 1 becomes NO_FILE (2), 2 becomes UNREADABLE
    // (3), and unknown codes also end as UNREADABLE.
    switch (reader_->getError()) {
        case 0: return READY;
        case 1: return NO_FILE;
        case 2: return UNREADABLE;
        case 3: return PROTECTED;
        default: return UNREADABLE;
    }
}

std::optional<FileProblem> LocalTrack::getFileProblem() const {
    // An empty path gives NO_FILE even without a reader, so the pointer needs its own check.
    if (error_ != NO_FILE || !reader_) return std::nullopt;
    return reader_->fileProblem();
}

std::shared_ptr<LocalTrack> LocalTrack::Builder::createTrack() const { return std::make_shared<LocalTrack>(); }

void LocalTrack::Builder::setLocalInfo(const LocalTrackInfo& info) {
    LocalTrack& track = current();
    track.metadata_ = info.metadata;
    track.sourceInfo_ = info.sourceInfo;
}

void LocalTrack::Builder::setReader(std::shared_ptr<const TrackReader> reader) {
    current().reader_ = std::move(reader);
}

std::shared_ptr<const LocalTrack> LocalTrack::Builder::buildLocalTrack() {
    current().updateData();
    return release();
}

std::shared_ptr<RemoteTrack> RemoteTrack::Builder::createTrack() const {
    auto track = std::make_shared<RemoteTrack>();
    track->path_ = WebDav::Path(WebDav::Path::makeValidPath(""));
    return track;
}

RemoteTrack::Builder::Builder(const std::shared_ptr<const LocalTrack>& local) {
    if (local) current().metadata_ = local->getMetadata();
}

void RemoteTrack::Builder::setFilePath(const WebDav::Path& path, bool exists) {
    RemoteTrack& track = current();
    track.path_ = path;
    track.state_ = !path.empty() && !path.isRoot() && exists ? PRESENT : MISSING;
}

}  // namespace Music
