/*
 * Carries out one-playlist edits by handing the store a small function that changes a single
 * record. deletePlaylist(), renamePlaylist(), addTracks(), deleteTrack() and moveTrack() go
 * through edit(), which runs that function inside the store's editPlaylist() and sorts what comes
 * back into success, an edit error or a save error. createPlaylist() has no record to look up, so
 * it builds one and calls the store's addPlaylist() instead. The functions answer None, Changed or
 * Removed, and that answer decides whether the store writes its file.
 */
#include "desktop/Music/Sources/Library/KXInternalPlaylistEditor.h"

#include <strings.h>

#include <algorithm>
#include <optional>

#include "common/ClientCommon/Util/Uuid.h"

namespace {

// The sizes are compared first, so "AB" does not match "ABC", and strncasecmp is never asked to
// look past the end of either string.
bool sameIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

platform::Error failure(KXInternalPlaylistEditor::Code code, std::string message) {
    return {KXInternalPlaylistEditor::kErrorDomain, code, std::move(message)};
}

std::vector<Music::LocalTrackInfo>::iterator findTrack(Music::LocalPlaylistInfo& record, const std::string& trackId) {
    return std::find_if(record.tracksInfo.begin(), record.tracksInfo.end(), [&](const Music::LocalTrackInfo& track) {
        return sameIgnoringCase(KXInternalPlaylistEditor::trackIdOf(track), trackId);
    });
}

}  // namespace

std::string KXInternalPlaylistEditor::trackIdOf(const Music::LocalTrackInfo& track) {
    return track.sourceInfo.sourceId.empty() ? track.sourceInfo.filePath : track.sourceInfo.sourceId;
}

// CHANGE works on the store's own record in memory, and nothing rolls it back. It must therefore
// find its errors before it touches the record, as deleteTrack() and moveTrack() do.
platform::Expected<void> KXInternalPlaylistEditor::edit(
    const std::string& playlistId, const std::function<Outcome(Music::LocalPlaylistInfo&)>& change) {
    std::optional<platform::Error> error;
    const bool written = store_.editPlaylist(playlistId, [&](Music::LocalPlaylistInfo* record) {
        if (!record) {
            error = failure(kNoPlaylist, "no playlist with the id \"" + playlistId + "\"");
            return Change::None;
        }
        auto outcome = change(*record);
        // The store knows only Change, not errors. The error is kept outside the lambda and the
        // store is told None, so a failed edit writes nothing.
        if (!outcome) error = outcome.error();
        return outcome ? *outcome : Change::None;
    });
    // This comes before the check of written: with no such playlist, or a failed CHANGE,
    // editPlaylist() still returns true, since no write went wrong.
    if (error) return *error;
    if (!written) return saveFailure();
    return {};
}

// Called after a store call returned false. A refusal is looked at first, because a refused store
// gives up before it tries to write; its message already names the path.
platform::Error KXInternalPlaylistEditor::saveFailure() const {
    if (auto refused = store_.refusal()) return failure(kSaveFailed, refused->message);
    const std::string what = "cannot write " + store_.getPlaylistsFilePath();
    if (auto why = store_.lastWriteFailure()) return failure(kSaveFailed, what + ": " + why->message);
    return failure(kSaveFailed, what);
}

platform::Expected<Music::LocalPlaylistInfo> KXInternalPlaylistEditor::createPlaylist(const std::string& name,
                                                                                      const std::string& machineId,
                                                                                      int64_t creationTime) {
    if (name.empty()) return failure(kEmptyName, "a playlist needs a name");
    Music::LocalPlaylistInfo record;
    Music::PlaylistIdentity& identity = record.description.identity;
    identity.sourceDevice_ = machineId;
    identity.sourceId_ = KX::Uuid::generate();
    // Only a to f are changed, as 'b' - 'a' + 'A' gives 'B'; digits and dashes stay as they are.
    std::transform(identity.sourceId_.begin(), identity.sourceId_.end(), identity.sourceId_.begin(),
                   [](char c) { return c >= 'a' && c <= 'f' ? static_cast<char>(c - 'a' + 'A') : c; });
    identity.sourceLocation_ = "database";
    // Must follow the three assignments above, since the identifier is built from the identity's
    // fields; addPlaylist() then looks for records by it.
    identity.buildUniqueIdentifier();
    record.description.name = name;
    record.description.sourceType = Music::INTERNAL_SOURCE;
    record.description.creationTime = creationTime;
    if (!store_.addPlaylist(record)) return saveFailure();
    return record;
}

platform::Expected<void> KXInternalPlaylistEditor::deletePlaylist(const std::string& playlistId) {
    // The record is not touched here: answering Removed makes the store erase it and save.
    return edit(playlistId, [](Music::LocalPlaylistInfo&) -> Outcome { return Change::Removed; });
}

platform::Expected<void> KXInternalPlaylistEditor::renamePlaylist(const std::string& playlistId,
                                                                  const std::string& name) {
    if (name.empty()) return failure(kEmptyName, "a playlist needs a name");
    return edit(playlistId, [&](Music::LocalPlaylistInfo& record) -> Outcome {
        if (sameIgnoringCase(record.description.name, name)) return Change::None;
        record.description.name = name;
        return Change::Changed;
    });
}

platform::Expected<std::size_t> KXInternalPlaylistEditor::addTracks(const std::string& playlistId,
                                                                    const std::vector<Music::LocalTrackInfo>& tracks) {
    std::size_t added = 0;
    auto done = edit(playlistId, [&](Music::LocalPlaylistInfo& record) -> Outcome {
        for (const Music::LocalTrackInfo& track : tracks) {
            // The search covers tracks appended earlier in this loop too, so repeats within TRACKS
            // are dropped as well: adding A, B, B to a playlist that holds A appends one B and
            // returns 1.
            if (std::find(record.tracksInfo.begin(), record.tracksInfo.end(), track) != record.tracksInfo.end())
                continue;
            record.tracksInfo.push_back(track);
            ++added;
        }
        return added == 0 ? Change::None : Change::Changed;
    });
    if (!done) return done.error();
    return added;
}

platform::Expected<void> KXInternalPlaylistEditor::deleteTrack(const std::string& playlistId,
                                                               const std::string& trackId) {
    return edit(playlistId, [&](Music::LocalPlaylistInfo& record) -> Outcome {
        const auto track = findTrack(record, trackId);
        if (track == record.tracksInfo.end()) return failure(kNoTrack, "no track \"" + trackId + "\" in the playlist");
        record.tracksInfo.erase(track);
        return Change::Changed;
    });
}

platform::Expected<std::size_t> KXInternalPlaylistEditor::moveTrack(const std::string& playlistId,
                                                                    const std::string& trackId, std::size_t position) {
    std::size_t to = 0;
    auto done = edit(playlistId, [&](Music::LocalPlaylistInfo& record) -> Outcome {
        const std::size_t count = record.tracksInfo.size();
        // A position equal to the count is allowed and means behind the last track.
        if (position > count)
            return failure(kBadPosition, "position " + std::to_string(position) + " is beyond the " +
                                             std::to_string(count) + " tracks");
        const auto track = findTrack(record, trackId);
        if (track == record.tracksInfo.end()) return failure(kNoTrack, "no track \"" + trackId + "\" in the playlist");
        const std::size_t from = static_cast<std::size_t>(track - record.tracksInfo.begin());
        // Taking the track out shifts those behind it down by one. In A B C D, moving A (0) to
        // position 3 gives 2, so B C A D; moving D (3) to position 1 gives 1, so A D B C.
        to = from < position ? position - 1 : position;
        // True for the track's own index and for the one after it: both gaps touch the track, so
        // nothing moves and nothing is saved.
        if (from == to) return Change::None;
        // The track is moved out before the erase, which destroys the element and makes the
        // iterator invalid. The index "to" counts the list without the track, so the insert has to
        // come after the erase.
        Music::LocalTrackInfo moved = std::move(*track);
        record.tracksInfo.erase(track);
        record.tracksInfo.insert(record.tracksInfo.begin() + static_cast<std::ptrdiff_t>(to), std::move(moved));
        return Change::Changed;
    });
    if (!done) return done.error();
    return to;
}
