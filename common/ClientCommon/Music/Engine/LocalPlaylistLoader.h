#pragma once
// Turns one scanned playlist record into a LocalPlaylist of LocalTrack
// entries, in two steps: shallowLoadPlaylist() uses only what the providers
// have cached (no file is opened) and tells whether a deep load is needed;
// deepLoadPlaylist() gets or makes each file's reader (which hashes the file
// and knows its SBC size) and then its metadata, and can be told to stop.
//
// Guarantees:
// - Stateless between calls and locks nothing itself (the providers guard
//   their own caches); callable from any background thread.
// - Within one call each file path gets its reader once, however many
//   entries name it. An entry with an empty file path is left out.
// - The metadata is the reader's own when the reader read it from the file
//   (TrackReader::metadata: the file is then opened once for both, and the
//   metadata is as current as the reader); only otherwise is it asked of the
//   metadata provider.
// - A record whose identity is unusable (no source device, or neither a
//   source id nor a location) or a loader without a reader provider loads
//   nothing. A file that is missing or unreadable gives a track with its
//   error; the playlist still loads.
// - A deep load's playlist has the record's description (name, identity,
//   source, creation time), never the existing playlist's: a playlist renamed
//   since it was shown takes the name the scan found.
// - A cancelled deep load still answers a whole playlist: the tracks after
//   the cancellation keep the metadata shown before and only cached readers;
//   without one a track has no reader ("no reader yet"), never the stub that
//   reads as "file missing".
// - Nothing throws except std::bad_alloc.

#include <memory>

#include "common/ClientCommon/Music/Engine/Playlist.h"
#include "common/ClientCommon/Music/LocalTrackMetadataProvider.h"
#include "common/ClientCommon/Music/TrackReaderProvider.h"
#include "common/ClientCommon/Util/Task.h"

namespace Music {

class LocalPlaylistLoader {
public:
    struct ShallowLoadResult {
        LocalPlaylistPtr playlist;
        bool needsDeepLoad = false;
    };

    LocalPlaylistLoader(std::shared_ptr<LocalTrackMetadataProvider> metadataProvider,
                        std::shared_ptr<TrackReaderProvider> readerProvider);

    ShallowLoadResult shallowLoadPlaylist(const LocalPlaylistInfo& info) const;
    // EXISTING (may be null) is the playlist shown so far; CANCEL may be empty.
    LocalPlaylistPtr deepLoadPlaylist(const LocalPlaylistPtr& existing, const LocalPlaylistInfo& info,
                                      const KX::CancellationCallback& cancel) const;

private:
    bool accepts(const LocalPlaylistInfo& info) const;

    std::shared_ptr<LocalTrackMetadataProvider> metadataProvider_;
    std::shared_ptr<TrackReaderProvider> readerProvider_;
};

}  // namespace Music
