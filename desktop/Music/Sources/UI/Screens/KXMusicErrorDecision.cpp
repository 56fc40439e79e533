/*
 * Picks the error to show from a snapshot of inputs, and works out which sync result has already
 * had its storage-full error cleared. The caller feeds that second answer back into the next
 * decision, which keeps a cleared error from returning.
 */
#include "desktop/Music/Sources/UI/Screens/KXMusicErrorDecision.h"

namespace {

bool endedOutOfSpace(const Music::SyncServiceResult* result) {
    return result && result->getError() == Music::ServiceResult::OUT_OF_SPACE_ERROR;
}

// The watch has told nothing newer about its storage than what RESULT saw.
bool storageUnchangedSince(const Music::SyncServiceResult& result, const Music::DeviceData* data) {
    // Missing device data counts as unchanged, so a storage-full error stays up until real data
    // arrives.
    return !data || data->getStorageInfo() == result.getStorage();
}

}  // namespace

KXMusicError KXMusicDecideError(const KXMusicErrorInputs& inputs) {
    if (inputs.isConnected) {
        const auto* result = inputs.lastSyncResult.get();
        // Results are compared by identity, not content: a later sync that also runs out of space
        // is a new object and raises the error again.
        if (!endedOutOfSpace(result) || result == inputs.storageFullClearedFor.get()) return KXMusicErrorNone;
        if (inputs.currentError != KXMusicErrorStorageFull) return KXMusicErrorStorageFull;
        return storageUnchangedSince(*result, inputs.deviceData.get()) ? KXMusicErrorStorageFull : KXMusicErrorNone;
    }
    if (!inputs.autoConnectionStarted) return KXMusicErrorNone;
    return inputs.disconnectedBySyncFailure ? KXMusicErrorTransferInterrupted : KXMusicErrorDeviceDisconnected;
}

// Needs the same inputs the decision used, with currentError still the old one. Example: result R
// shows storage-full, new storage data gives no error, and R is returned. Without R kept, the next
// decision would see no current error and raise storage-full for R again.
std::shared_ptr<const Music::SyncServiceResult> KXMusicStorageFullClearedFor(const KXMusicErrorInputs& inputs,
                                                                             KXMusicError error) {
    const bool cleared = inputs.isConnected && inputs.currentError == KXMusicErrorStorageFull &&
                         error == KXMusicErrorNone && endedOutOfSpace(inputs.lastSyncResult.get());
    return cleared ? inputs.lastSyncResult : inputs.storageFullClearedFor;
}
