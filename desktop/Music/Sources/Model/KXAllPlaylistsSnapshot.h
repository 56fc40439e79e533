#pragma once
// What one build of the playlists list reads: copies of the music context's
// sources of truth taken on the main thread when the build is made (the
// playlists on this computer, the watch's data before and after the last
// refresh, the running transfer, the user's marks) and the previous result's
// wrappers and order. Everything here is a value or a pointer to an object
// that never changes, so a build on another thread reads it without locks,
// however the context moves on meanwhile.

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/ClientCommon/Music/Engine/DeviceDataProvider.h"
#include "common/ClientCommon/Music/Engine/Playlist.h"
#include "common/ClientCommon/Music/Engine/SyncServiceOperation.h"
#include "desktop/Music/Sources/Library/KXLocalPlaylistsManager.h"
#include "desktop/Music/Sources/Model/KXAllPlaylistsInfo.h"
#include "desktop/Music/Sources/Wrappers/KXUniversalPlaylist.h"

struct KXAllPlaylistsSnapshot {
    // The local playlists manager's playlists, by id.
    Music::LocalPlaylistsCollection localPlaylists;
    KXLocalPlaylistsScanState localPlaylistsScanState = KXLocalPlaylistsScanState::NotStarted;
    bool isLocalPlaylistsScanned = false;
    // The device data provider's current data; null without one.
    Music::DeviceDataPtr currentRemoteData;
    // The refresh manager's data from before the running refresh; null without one.
    Music::DeviceDataPtr remoteDataBeforeRefresh;
    // The sync manager's current operation; null when none runs. Its status
    // is copied when the snapshot is taken, so the build sees the operation
    // as it stood together with the rest.
    Music::SyncServiceOperationPtr syncOperation;
    Music::SyncServiceOperation::Status syncOperationStatus;
    // The previous result's wrappers and active order; empty on the first build.
    std::map<std::string, KXUniversalPlaylistPtr> oldPlaylistsMap;
    std::vector<std::string> oldActivePlaylistsOrder;
    // The previous result itself, when the wrappers and order above are its
    // own: a build reads its plan (never its rows) to take over what did not
    // change since. Null for a build made from scratch.
    KXAllPlaylistsInfoPtr previousResult;
    // The user's marks: ids ticked for upload, ids unticked for removal.
    std::set<std::string> selectedPlaylists;
    std::set<std::string> deselectedPlaylists;
    // This computer's machine id: the source device of its own playlists.
    std::string machineId;
};
