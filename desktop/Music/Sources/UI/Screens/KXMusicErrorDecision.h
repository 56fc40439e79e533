#pragma once
// Which error the music screens show, decided from the watch's connection,
// the automatic connection and the last sync's result alone: a pure
// function, so the main music screen gathers its inputs and sets the answer
// on the context's errors controller.
//
// Guarantees:
// - Connected, the last sync ended out of space: when the current error is
//   not the storage-full one it becomes that one (also when the watch told
//   new storage data before the first decision), unless that very result's
//   storage-full error was shown and cleared before; while it shows, it stays
//   until the watch's device data holds another storage info than the one
//   the result was made with. Any other result, or none, gives no error.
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
    bool isConnected = false;                // the device manager says so (false without one)
    bool disconnectedBySyncFailure = false;  // the connection status carries REASON_SYNC_FAILED
    bool autoConnectionStarted = false;
    std::shared_ptr<const Music::SyncServiceResult> lastSyncResult;  // the sync manager's, or null
    std::shared_ptr<const Music::DeviceData> deviceData;             // the data provider's current, or null
    KXMusicError currentError = KXMusicErrorNone;                    // the errors controller's
    // The result whose storage-full error was shown and cleared by new
    // storage data, or null (see KXMusicStorageFullClearedFor).
    std::shared_ptr<const Music::SyncServiceResult> storageFullClearedFor;
};

KXMusicError KXMusicDecideError(const KXMusicErrorInputs& inputs);
// What the caller keeps as storageFullClearedFor once ERROR was decided from
// INPUTS: the last result when its storage-full error has just been cleared
// by new storage data, else what it kept.
std::shared_ptr<const Music::SyncServiceResult> KXMusicStorageFullClearedFor(const KXMusicErrorInputs& inputs,
                                                                             KXMusicError error);
