/*
 * Replaces the stored error with a different one and tells the listeners.
 */
#include "desktop/Music/Sources/Context/KXMusicErrorsController.h"

#include "common/Logging/KXLog.h"
#include "platform/base/MainThreadChecker.h"

void KXMusicErrorsController::setCurrentError(KXMusicError error) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicErrorsController");
    if (error == currentError_) return;
    // Stored before the notice, so a listener that sets the same error again returns at the check
    // above.
    currentError_ = error;
    KXLogInfo("[%s] Current error: %u", "KXMusicErrorsController", static_cast<unsigned>(error));
    listeners_.notifyNow([this](KXMusicErrorsControllerListener& listener) {
        listener.musicErrorsControllerDidChangeCurrentError(*this);
    });
}
