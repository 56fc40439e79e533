#pragma once
// What a playlist row model reads of the music context and changes in it:
// the user's marks, whether the watch is connected, the music error, and
// the transfer that runs. The music context gives the real one
// (KXAllPlaylistsInfo makes it); every answer is the state at the time of
// the call.
//
// Guarantees: main thread only, like the objects it reads.

#include <memory>
#include <string>

#include "common/ClientCommon/Music/Engine/SyncServiceOperation.h"
#include "desktop/Music/Sources/Settings/KXPlaylistsSelection.h"

class KXPlaylistItemEnvironment {
public:
    virtual ~KXPlaylistItemEnvironment() = default;

    virtual KXPlaylistsSelection& playlistsSelection() = 0;
    // The device manager's isConnected.
    virtual bool isDeviceConnected() const = 0;
    // The errors controller: any current error; the storage-full error; a
    // connection error (the watch disconnected, or the transfer interrupted).
    virtual bool hasMusicError() const = 0;
    virtual bool isStorageFullError() const = 0;
    virtual bool hasConnectionError() const = 0;
    // The playlists sync manager's current operation; null when none runs.
    virtual Music::SyncServiceOperationPtr currentSyncOperation() const = 0;
    // The playlists sync manager's cancelUploadOfPlaylist: the running sync
    // neither goes on with the upload of PLAYLISTID nor starts it again.
    virtual void cancelUploadOfPlaylist(const std::string& playlistId) = 0;
};
