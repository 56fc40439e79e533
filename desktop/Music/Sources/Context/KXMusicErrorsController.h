#pragma once
// The music feature's one current error, kept for the whole process: the
// main music screen decides it and shows it, the row model reads it to tell
// whether uploads and deletions are allowed, the lists redraw when it changes.
//
// Guarantees:
// - Main thread only.
// - setCurrentError() with the value already held does nothing: no log line,
//   no notice. Any other value is stored, logged once at info level, and
//   every registered listener hears it before the call returns
//   (platform::Notifier::notifyNow), reading the new value.
// - Listeners are never retained: each removes itself before it goes. A
//   listener removed (also during a notice) is not called again.
// Nothing is thrown beyond std::bad_alloc.

#include "platform/base/MainThreadChecker.h"
#include "platform/base/Notifier.h"

enum KXMusicError : unsigned {
    KXMusicErrorNone = 0,
    KXMusicErrorDeviceDisconnected = 1,   // the watch went away, not through a failed sync
    KXMusicErrorTransferInterrupted = 2,  // the watch went away after a sync failed on the connection
    KXMusicErrorStorageFull = 3,          // the last sync ended out of space
};

class KXMusicErrorsController;

class KXMusicErrorsControllerListener {
public:
    virtual ~KXMusicErrorsControllerListener() = default;
    virtual void musicErrorsControllerDidChangeCurrentError(KXMusicErrorsController&) {}
};

class KXMusicErrorsController {
public:
    KXMusicErrorsController() = default;
    KXMusicErrorsController(const KXMusicErrorsController&) = delete;
    KXMusicErrorsController& operator=(const KXMusicErrorsController&) = delete;

    KXMusicError currentError() const { return currentError_; }
    void setCurrentError(KXMusicError error);
    bool hasError() const { return currentError_ != KXMusicErrorNone; }
    // The watch is not connected (either of the two disconnection errors).
    bool hasConnectionError() const {
        return currentError_ == KXMusicErrorDeviceDisconnected || currentError_ == KXMusicErrorTransferInterrupted;
    }

    // Null is ignored.
    void registerListener(KXMusicErrorsControllerListener* listener) {
        VELMORA_ASSERT_MAIN_THREAD("KXMusicErrorsController");
        listeners_.addListener(listener);
    }
    void unregisterListener(KXMusicErrorsControllerListener* listener) {
        VELMORA_ASSERT_MAIN_THREAD("KXMusicErrorsController");
        listeners_.removeListener(listener);
    }

private:
    KXMusicError currentError_ = KXMusicErrorNone;
    platform::Notifier<KXMusicErrorsControllerListener> listeners_;
};
