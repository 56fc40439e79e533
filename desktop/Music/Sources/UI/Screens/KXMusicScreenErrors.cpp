/*
 * Turns the state of the context's managers into one current error and draws an error in the
 * panel. Updating gathers a snapshot, lets a free function decide, and stores the outcome in the
 * errors controller; it draws nothing itself. Showing is a separate call that takes the error from
 * its caller. The only state kept between updates is the sync result whose storage-full error was
 * cleared.
 */
#include "desktop/Music/Sources/UI/Screens/KXMusicScreenErrors.h"

#include "common/ClientCommon/Music/Engine/ServiceResultText.h"

#include "desktop/Music/Sources/UI/Views/KXBlockingOverlayView.h"
#include "desktop/Music/Sources/UI/Screens/KXMusicErrorDecision.h"
#include "desktop/Music/Sources/UI/Screens/KXMusicErrorPanel.h"
#include "platform/base/MainThreadChecker.h"
#include "platform/ui/Backend.h"

void KXMusicScreenErrors::update(bool autoConnectionStarted) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicScreenErrors");
    auto& devices = context_.deviceManager();
    KXMusicErrorInputs inputs;
    inputs.isConnected = devices.isConnected();
    inputs.disconnectedBySyncFailure =
        devices.connectionStatus().disconnectionReason_ == Music::ConnectionStatus::REASON_SYNC_FAILED;
    inputs.autoConnectionStarted = autoConnectionStarted;
    inputs.lastSyncResult = context_.playlistsSyncManager().lastResult();
    inputs.deviceData = context_.deviceDataProvider().currentData();
    inputs.currentError = context_.errorsController().currentError();
    inputs.storageFullClearedFor = storageFullClearedFor_;
    const KXMusicError error = KXMusicDecideError(inputs);
    // Needs both the old cleared result, still in the inputs, and the error just decided, so it
    // runs after the decision. It is stored before the controller takes the error, so a further
    // update set off from there would already see it.
    storageFullClearedFor_ = KXMusicStorageFullClearedFor(inputs, error);
    context_.errorsController().setCurrentError(error);
}

// While the overlay lies over the content, the keyboard cannot reach the
// content either.
void KXMusicScreenErrors::show(KXMusicErrorPanel& panel, KXView& content, KXMusicError error,
                               const std::string& deviceName, bool animated) const {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicScreenErrors");
    // A transfer interrupted by a failed sync says why, as the tools say it.
    const auto lastSync = context_.playlistsSyncManager().lastResult();
    // Other errors, or no sync result yet, leave the cause empty.
    const std::string cause =
        error == KXMusicErrorTransferInterrupted && lastSync ? Music::failureCauseText(*lastSync) : "";
    panel.showError(error, deviceName, animated, cause);
    // Read after showError(), so that it follows the overlay's state for this error.
    platform::ui::Backend::current().setViewInteractive(*content.platformView(), panel.overlayView()->isHidden());
}
