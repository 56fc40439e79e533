#pragma once
// Keeps asking the current device to reconnect, at a fixed interval, while it
// is disconnected, for as long as a page of the music window wants a
// connection.
//
// Guarantees:
// - Main thread only; the retry timer runs on the main loop.
// - Started exactly between startIfNeeded() (which refuses while connected)
//   and stop() or a connected status; while started the controller is
//   registered on the device manager, and only then.
// - While started: a disconnected status arms the timer for one interval
//   (unless it is armed already); a connecting status disarms it; a connected
//   status stops the controller; a new device is asked to connect at once.
//   A fire asks the device to connect, and re-arms the timer when the device
//   refuses.
// - The device manager is held by reference: it must outlive the controller.
//   The delegate is not retained; it hears start and finish inside the call
//   that made them, last, and may destroy the controller there.
// - Destruction stops the controller without telling the delegate; a timer
//   armed then never fires.

#include <memory>

#include "desktop/Music/Sources/Services/KXMusicDeviceManager.h"
#include "platform/base/EventLoop.h"
#include "platform/base/MainThreadChecker.h"

class KXDeviceAutoConnectionController;

class KXDeviceAutoConnectionControllerDelegate {
public:
    virtual ~KXDeviceAutoConnectionControllerDelegate() = default;
    virtual void autoConnectionControllerDidStart(KXDeviceAutoConnectionController& controller) { (void)controller; }
    virtual void autoConnectionControllerDidFinish(KXDeviceAutoConnectionController& controller) { (void)controller; }
};

class KXDeviceAutoConnectionController : public KXMusicDeviceManagerListener {
public:
    // RETRYTIMEOUT in seconds (the music window's pages use 10 and 15).
    static std::shared_ptr<KXDeviceAutoConnectionController> controllerWithDeviceManager(
        KXMusicDeviceManager& deviceManager, double retryTimeout);
    KXDeviceAutoConnectionController(KXMusicDeviceManager& deviceManager, double retryTimeout);
    ~KXDeviceAutoConnectionController() override;
    KXDeviceAutoConnectionController(const KXDeviceAutoConnectionController&) = delete;
    KXDeviceAutoConnectionController& operator=(const KXDeviceAutoConnectionController&) = delete;

    bool isStarted() const { return started_; }
    // Whether a retry is armed (only ever while started).
    bool isRetryScheduled() const { return retrySource_ != 0; }
    double retryTimeout() const { return retryTimeout_; }

    // Not started and not connected: starts (arming the timer when
    // disconnected) and tells the delegate. Answers isStarted(); false while
    // connected, without a word to the delegate.
    bool startIfNeeded();
    // Started: unregisters, drops the timer, tells the delegate.
    void stop();
    // Not started: false, and the device is left alone. Else disarms the
    // timer, asks the device manager to connect (re-arming the timer when it
    // refuses) and answers true.
    bool connectNow();

    KXDeviceAutoConnectionControllerDelegate* delegate() const { return delegate_; }
    void setDelegate(KXDeviceAutoConnectionControllerDelegate* delegate) {
        VELMORA_ASSERT_MAIN_THREAD("KXDeviceAutoConnectionController");
        delegate_ = delegate;
    }
    KXMusicDeviceManager& deviceManager() const { return deviceManager_; }

    void musicDeviceManagerDidChangeDevice(KXMusicDeviceManager& manager) override;
    void musicDeviceManagerDidChangeConnectionStatus(KXMusicDeviceManager& manager, Music::ConnectionStatus from,
                                                     Music::ConnectionStatus to) override;

private:
    void scheduleRetry();
    void cancelRetry();

    KXMusicDeviceManager& deviceManager_;
    const double retryTimeout_;
    KXDeviceAutoConnectionControllerDelegate* delegate_ = nullptr;
    bool started_ = false;
    platform::EventLoop::SourceId retrySource_ = 0;  // the armed one-shot retry, 0 when none
};
