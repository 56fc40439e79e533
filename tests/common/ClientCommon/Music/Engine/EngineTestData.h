/*
 * Builds tracks, identities and playlists through the model's own builders, so a test spells out
 * only the values it cares about. Metadata from meta() goes into localTrack() or remoteTrack();
 * the tracks are then paired with source ids in LocalEntry or Entry and passed, with an identity,
 * to localPlaylist() or remotePlaylist(). FakeReader supplies a local track's hash, size and error
 * without touching a file. The functions keep no state between calls and are inline, so several
 * test sources can include them.
 */
#pragma once
// Makers of model objects for the engine's tests.

#include <memory>
#include <string>
#include <vector>

#include "common/ClientCommon/Music/Engine/Playlist.h"
#include "common/ClientCommon/Music/TrackReader.h"

namespace enginetest {

// A reader that answers a fixed error, hash and size.
class FakeReader final : public Music::TrackReader {
public:
    FakeReader(int error, std::string hash, uint64_t size) : error_(error), hash_(std::move(hash)), size_(size) {}
    int getError() const override { return error_; }

protected:
    // The stream, analyser and transcoder are all null, so this reader suits tests that compare or
    // plan tracks. A test that sends audio needs a reader with real streams.
    std::shared_ptr<Music::PCM::InputStream> doCreatePCMStream() const override { return nullptr; }
    std::shared_ptr<Music::ReplayGainAnalyzer> doCreateReplayGainAnalizer() const override { return nullptr; }
    std::shared_ptr<Music::SBC::Transcoder> doCreateSBCTranscoder() const override { return nullptr; }
    uint64_t doGetExpectedSBCDataSize() const override { return size_; }
    std::string doGetHash() const override { return hash_; }

private:
    int error_;
    std::string hash_;
    uint64_t size_;
};

inline Music::TrackMetadata meta(const std::string& title, uint32_t duration = 100,
                                 const std::string& artist = "Artist", const std::string& album = "Album") {
    return Music::TrackMetadata{title, artist, album, duration};
}

// A local track; READERERROR < 0 gives a track without a reader.
inline Music::LocalTrackPtr localTrack(const Music::TrackMetadata& m, const std::string& hash, uint64_t size = 1000,
                                       int readerError = 0, const std::string& file = "/music/a.mp3") {
    Music::LocalTrack::Builder builder;
    builder.setLocalInfo(Music::LocalTrackInfo{m, Music::TrackSourceInfo{file, ""}});
    // HASH and SIZE reach the track only through the reader, so a negative READERERROR drops them
    // as well. Zero or above attaches a reader that answers that number from getError().
    if (readerError >= 0) builder.setReader(std::make_shared<FakeReader>(readerError, hash, size));
    return builder.buildLocalTrack();
}

inline Music::RemoteTrackPtr remoteTrack(const Music::TrackMetadata& m, const std::string& hash,
                                         const std::string& path, uint64_t size = 1000, bool exists = true) {
    Music::RemoteTrack::Builder builder;
    builder.remoteTrack().setMetadata(m);
    builder.remoteTrack().setHash(hash);
    // With EXISTS false the SIZE argument is ignored and 0 is set, while the hash and metadata
    // stay. This gives a track that is known but whose file is absent.
    builder.remoteTrack().setSize(exists ? size : 0);
    builder.setFilePath(WebDav::Path(path), exists);
    return builder.buildRemoteTrack();
}

inline Music::PlaylistIdentity identity(const std::string& id, const std::string& device = "MACHINE") {
    Music::PlaylistIdentity identity;
    identity.sourceDevice_ = device;
    identity.sourceId_ = id;
    // Called after both fields are filled; set any further field above this line too.
    identity.buildUniqueIdentifier();
    return identity;
}

// One playlist position. The track is a shared pointer, so several entries can hold the same track
// under different source ids.
struct Entry {
    std::string sourceId;
    Music::RemoteTrackPtr track;
};

inline Music::RemotePlaylistPtr remotePlaylist(const std::string& name, const Music::PlaylistIdentity& id,
                                               const std::string& path, const std::vector<Entry>& entries) {
    Music::RemotePlaylist::Builder builder;
    builder.playlist().description().identity = id;
    builder.playlist().description().name = name;
    builder.playlist().setPath(WebDav::Path(path));
    // Adds in the order of ENTRIES and filters nothing, so repeated ids or null tracks are passed
    // on to the content as given.
    for (const Entry& e : entries) builder.playlist().content().add(e.sourceId, e.track);
    return builder.buildRemotePlaylist();
}

struct LocalEntry {
    std::string sourceId;
    Music::LocalTrackPtr track;
};

// The local counterpart of remotePlaylist(). It takes no path, since only the remote form sets
// one.
inline Music::LocalPlaylistPtr localPlaylist(const std::string& name, const Music::PlaylistIdentity& id,
                                             const std::vector<LocalEntry>& entries) {
    Music::LocalPlaylist::Builder builder;
    builder.playlist().description().identity = id;
    builder.playlist().description().name = name;
    for (const LocalEntry& e : entries) builder.playlist().content().add(e.sourceId, e.track);
    return builder.buildLocalPlaylist();
}

}  // namespace enginetest
