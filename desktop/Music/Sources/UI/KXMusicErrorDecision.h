#pragma once
// Which error the music screens show, decided from the watch's connection,
// the automatic connection and the last sync's result alone: a pure
// function, so the main music screen gathers its inputs and sets the answer
// on the context's errors controller.
//
// Guarantees:
// - Connected: the storage-full error while the last sync ended out of space
//   and the watch's device data (when there is any) still holds the storage
//   info that result was made with; new storage data from the watch, or any
//   other result, or none, gives no error. The answer depends only on the
//   inputs, so deciding again with the same inputs never turns it back on.
// - Not connected (also without a device manager): no error while the
//   automatic connection does not run; while it runs, the interrupted
//   transfer when the watch went away because a sync failed on it, else the
//   plain disconnection.
// Never throws.

#include <memory>

#include "common/ClientCommon/Music/Engine/DeviceDataProvider.h"
#include "common/ClientCommon/Music/Engine/SyncService.h"
#include "desktop/Music/Sources/Context/KXMusicErrorsController.h"

struct KXMusicErrorInputs {
    bool isConnected = false;                 // the device manager says so (false without one)
    bool disconnectedBySyncFailure = false;   // the connection status carries REASON_SYNC_FAILED
    bool autoConnectionStarted = false;
    std::shared_ptr<const Music::SyncServiceResult> lastSyncResult;  // the sync manager's, or null
    std::shared_ptr<const Music::DeviceData> deviceData;  // the data provider's current, or null
};

KXMusicError KXMusicDecideError(const KXMusicErrorInputs& inputs);
