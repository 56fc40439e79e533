/*
 * Builds playlists in memory whose two copies can be matched: diskPlaylist and watchPlaylist
 * derive the identity from the same short id and kMachine, and a track called "a" gets the same
 * metadata and "Ha" on both sides. A test makes them differ by naming other tracks or setting a
 * reader error. deviceData and snapshotOf then gather the copies into the snapshot that a loader
 * operation takes.
 */
#pragma once
// Playlists on this computer and on the watch for the model's tests: one
// watch copy of tracks a and b, and local copies that differ from it in
// named ways.

#include <string>
#include <vector>

#include "desktop/Music/Sources/Model/KXAllPlaylistsSnapshot.h"
#include "tests/common/ClientCommon/Music/Engine/EngineTestData.h"

namespace modeltest {

using namespace enginetest;

inline const std::string kMachine = "MACHINE";

// watchPlaylist passes its id as the folder, so track a of playlist p lies at /personal/p/Ha.sbc,
// beside playlist.jspf.
inline Music::RemoteTrackPtr watchTrack(const std::string& name, const std::string& folder = "f") {
    return remoteTrack(meta(name, 60), "H" + name, "/personal/" + folder + "/H" + name + ".sbc", 1000);
}

// A local track; READERERROR 1 is a file that is not there (error 2), 2 one
// that cannot be read (error 3), -1 a track not read yet (error 1).
inline Music::LocalTrackPtr diskTrack(const std::string& name, int readerError = 0) {
    return localTrack(meta(name, 60), "H" + name, 1000, readerError, "/music/" + name + ".mp3");
}

inline Music::RemotePlaylistPtr watchPlaylist(const std::string& id, const std::vector<std::string>& names,
                                              const std::string& device = kMachine, const std::string& title = "") {
    std::vector<Entry> entries;
    for (const auto& name : names) entries.push_back({name, watchTrack(name, id)});
    return remotePlaylist(title.empty() ? id : title, identity(id, device), "/personal/" + id + "/playlist.jspf",
                          entries);
}

// {"a"} leaves the reader error at 0, a readable file; {"a", 1} makes the file missing.
struct DiskEntry {
    std::string name;
    int readerError = 0;
};

inline Music::LocalPlaylistPtr diskPlaylist(const std::string& id, const std::vector<DiskEntry>& entries,
                                            const std::string& title = "", int sourceType = Music::ITUNES_SOURCE,
                                            int64_t creationTime = -1) {
    Music::LocalPlaylist::Builder builder;
    auto& description = builder.playlist().description();
    description.identity = identity(id, kMachine);
    description.name = title.empty() ? id : title;
    description.sourceType = sourceType;
    description.creationTime = creationTime;
    for (const auto& entry : entries)
        builder.playlist().content().add(entry.name, diskTrack(entry.name, entry.readerError));
    return builder.buildLocalPlaylist();
}

// Lookups in a loader's result take this identifier, not the short id; the device must be the one
// the playlist was made with.
inline std::string playlistId(const std::string& id, const std::string& device = kMachine) {
    return identity(id, device).uniqueIdentifier_;
}

inline Music::DeviceDataPtr deviceData(const std::vector<Music::RemotePlaylistPtr>& playlists) {
    Music::RemotePlaylistsCollection collection;
    for (const auto& playlist : playlists) collection.insertPlaylist(playlist);
    return Music::DeviceData::create(collection, Music::StorageInfo::createPtr(1 << 30, {}));
}

// Without a device, the remote list is ignored and currentRemoteData keeps its default; an empty
// list with a device still gives device data, holding no playlists.
inline KXAllPlaylistsSnapshot snapshotOf(const std::vector<Music::LocalPlaylistPtr>& local,
                                         const std::vector<Music::RemotePlaylistPtr>& remote, bool withDevice = true) {
    KXAllPlaylistsSnapshot snapshot;
    for (const auto& playlist : local) snapshot.localPlaylists.insertPlaylist(playlist);
    snapshot.localPlaylistsScanState = KXLocalPlaylistsScanState::NotStarted;
    // The local playlists count as scanned although the scan state says none was started.
    snapshot.isLocalPlaylistsScanned = true;
    if (withDevice) snapshot.currentRemoteData = deviceData(remote);
    snapshot.machineId = kMachine;
    return snapshot;
}

}  // namespace modeltest
