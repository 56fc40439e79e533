#pragma once
// What a build of the playlists list reads besides the previous result, as
// values and object identities: the playlists on this computer and the state
// of their scan, the watch's data before and after the last refresh, the
// running transfer and the part of its status a build reads (the watch's
// copy of its playlist, the track in transfer and the tracks waiting), the
// user's marks and this computer's machine id.
//
// Guarantees:
// - Two builds from equal sources and the same previous result give the same
//   plan: every object named here never changes once made, so a change of
//   any of them is a change of its identity.
// - Comparing is linear in the playlists and the marks; nothing is deep.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>

#include "common/ClientCommon/Music/Engine/DeviceDataProvider.h"
#include "common/ClientCommon/Music/Engine/Playlist.h"
#include "common/ClientCommon/Music/Engine/SyncServiceOperation.h"
#include "desktop/Music/Sources/Library/KXLocalPlaylistsManager.h"

struct KXAllPlaylistsSources {
    // What a build reads of the running transfer's status.
    struct Transfer {
        Music::RemotePlaylistPtr currentDevicePlaylist;
        std::optional<std::string> currentTrack;
        std::set<std::string> waitingTracks;
        bool operator==(const Transfer&) const = default;
    };

    Music::LocalPlaylistsCollection::Map localPlaylists;
    KXLocalPlaylistsScanState localPlaylistsScanState = KXLocalPlaylistsScanState::NotStarted;
    bool isLocalPlaylistsScanned = false;
    Music::DeviceDataPtr currentRemoteData;
    Music::DeviceDataPtr remoteDataBeforeRefresh;
    Music::SyncServiceOperationPtr syncOperation;
    Transfer transfer;
    std::set<std::string> selectedPlaylists;
    std::set<std::string> deselectedPlaylists;
    std::string machineId;

    bool operator==(const KXAllPlaylistsSources&) const = default;

private:
    auto allButTransfer() const {
        return std::tie(localPlaylists, localPlaylistsScanState, isLocalPlaylistsScanned, currentRemoteData,
                        remoteDataBeforeRefresh, syncOperation, selectedPlaylists, deselectedPlaylists, machineId);
    }

public:
    // Whether OTHER differs from these at most in how far the same transfer went.
    bool differsOnlyInTransfer(const KXAllPlaylistsSources& other) const {
        return allButTransfer() == other.allButTransfer();
    }
};
