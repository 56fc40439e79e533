#pragma once
// Keeps the watch connected while the main music screen's page is open:
// the automatic connection, and the give-up timer that clears every mark
// when the watch stays away too long.
//
// Guarantees:
// - Main thread only.
// - The automatic connection exists between start() and stop(); start()
//   starts it and connects at once when there is a device, before it takes
//   this object as its delegate (so its first start is not reported).
// - The give-up timer starts when the automatic connection reports a start,
//   stops when it reports a finish or at stop(); when it fires before the
//   watch is back, every mark is cleared and the automatic connection stops,
//   unless the watch went away because a sync failed or there is no device.
// - Without a device (signed out) the automatic connection does not run.
// - `changed` is called after each reported start (false) and finish (true).

#include <functional>
#include <memory>

#include "desktop/Music/Sources/Context/KXMusicContext.h"
#include "desktop/Music/Sources/Services/KXDeviceAutoConnectionController.h"
#include "desktop/Utils/KXBlockTimer.h"

class KXMusicWatchKeeper : public KXDeviceAutoConnectionControllerDelegate {
public:
    // CONTEXT must outlive this object. Seconds.
    KXMusicWatchKeeper(KXMusicContext& context, double retryTimeout, double giveUpInterval,
                       std::function<void(bool finished)> changed);
    ~KXMusicWatchKeeper() override;
    KXMusicWatchKeeper(const KXMusicWatchKeeper&) = delete;
    KXMusicWatchKeeper& operator=(const KXMusicWatchKeeper&) = delete;

    void start();
    void stop();
    bool isRunning() const { return autoConnection_ != nullptr; }
    // Starts the automatic connection when there is a device, else stops it.
    void startIfNeeded();
    bool isConnecting() const { return autoConnection_ && autoConnection_->isStarted(); }
    const std::shared_ptr<KXDeviceAutoConnectionController>& autoConnection() const { return autoConnection_; }
    bool isGiveUpTimerRunning() const { return giveUpTimer_.isActive(); }

    void autoConnectionControllerDidStart(KXDeviceAutoConnectionController& controller) override;
    void autoConnectionControllerDidFinish(KXDeviceAutoConnectionController& controller) override;

private:
    void giveUp();

    KXMusicContext& context_;
    const double retryTimeout_, giveUpInterval_;
    const std::function<void(bool)> changed_;
    std::shared_ptr<KXDeviceAutoConnectionController> autoConnection_;
    KXBlockTimer giveUpTimer_;
};
