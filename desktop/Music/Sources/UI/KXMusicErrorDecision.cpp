/*
 * Picks one error from a snapshot of inputs, testing the connection first: the storage error needs
 * a connected watch, the two disconnection errors a missing one.
 */
#include "desktop/Music/Sources/UI/KXMusicErrorDecision.h"

namespace {

bool endedOutOfSpace(const Music::SyncServiceResult* result) {
    return result && result->getError() == Music::ServiceResult::OUT_OF_SPACE_ERROR;
}

// The watch has told nothing newer about its storage than what RESULT saw.
bool storageUnchangedSince(const Music::SyncServiceResult& result, const Music::DeviceData* data) {
    // Without device data there is nothing to compare with, so the result still counts as current.
    return !data || data->getStorageInfo() == result.getStorage();
}

}  // namespace

KXMusicError KXMusicDecideError(const KXMusicErrorInputs& inputs) {
    if (inputs.isConnected) {
        const auto* result = inputs.lastSyncResult.get();
        // endedOutOfSpace() is false for null, so result is dereferenced only when it exists.
        if (endedOutOfSpace(result) && storageUnchangedSince(*result, inputs.deviceData.get()))
            return KXMusicErrorStorageFull;
        return KXMusicErrorNone;
    }
    if (!inputs.autoConnectionStarted) return KXMusicErrorNone;
    return inputs.disconnectedBySyncFailure ? KXMusicErrorTransferInterrupted : KXMusicErrorDeviceDisconnected;
}
