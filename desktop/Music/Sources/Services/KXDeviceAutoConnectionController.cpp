/*
 * Drives repeated connection attempts from two inputs: the manager's status and device notices,
 * and a one-shot timer on the main loop. The timer and a device change both end in connectNow(),
 * which arms the timer again only when connect() refuses. After an accepted attempt no timer is
 * left, so the loop goes on only once a disconnected status is reported. started_ gates all of
 * this, and a nonzero retrySource_ keeps a second timer from being armed.
 */
#include "desktop/Music/Sources/Services/KXDeviceAutoConnectionController.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

#include "platform/base/MainThreadChecker.h"
#include "platform/base/MainThreadRelease.h"

namespace {

// Seconds as the loop's interval: at least 1 ms (also for 0, negative or not a
// number), at most 2^32 - 1 ms.
std::chrono::milliseconds retryInterval(double seconds) {
    const double ms = seconds * 1000.0;
    // Negated so that NaN, for which every comparison is false, also lands here; 0.0004 s gives
    // 0.4 ms and becomes 1 ms.
    if (!(ms >= 1.0)) return std::chrono::milliseconds(1);
    // The cap comes before the cast, because converting a double too large for the integer type is
    // undefined. 10 s gives 10000 ms.
    return std::chrono::milliseconds(static_cast<long long>(std::min(std::round(ms), 4294967295.0)));
}

}  // namespace

std::shared_ptr<KXDeviceAutoConnectionController> KXDeviceAutoConnectionController::controllerWithDeviceManager(
    KXMusicDeviceManager& deviceManager, double retryTimeout) {
    VELMORA_ASSERT_MAIN_THREAD("KXDeviceAutoConnectionController");
    return platform::makeMainThreadShared(new KXDeviceAutoConnectionController(deviceManager, retryTimeout));
}

KXDeviceAutoConnectionController::KXDeviceAutoConnectionController(KXMusicDeviceManager& deviceManager,
                                                                   double retryTimeout)
    : deviceManager_(deviceManager), retryTimeout_(retryTimeout) {}

// The manager holds listeners unretained: a started controller must leave it.
KXDeviceAutoConnectionController::~KXDeviceAutoConnectionController() {
    VELMORA_ASSERT_MAIN_THREAD("KXDeviceAutoConnectionController");
    delegate_ = nullptr;
    if (started_) deviceManager_.unregisterListener(this);
    cancelRetry();
}

bool KXDeviceAutoConnectionController::startIfNeeded() {
    VELMORA_ASSERT_MAIN_THREAD("KXDeviceAutoConnectionController");
    if (started_) return true;
    const auto state = deviceManager_.connectionStatus().state_;
    if (state == Music::ConnectionStatus::STATE_CONNECTED) return false;
    deviceManager_.registerListener(this);
    // Must be set before scheduleRetry(), which does nothing while not started. While connecting,
    // no timer is armed: the next status decides.
    started_ = true;
    if (state == Music::ConnectionStatus::STATE_DISCONNECTED) scheduleRetry();
    if (delegate_) delegate_->autoConnectionControllerDidStart(*this);
    return true;
}

void KXDeviceAutoConnectionController::stop() {
    VELMORA_ASSERT_MAIN_THREAD("KXDeviceAutoConnectionController");
    if (!started_) return;
    deviceManager_.unregisterListener(this);
    cancelRetry();
    // Cleared before the delegate hears of it, so that a startIfNeeded() made inside the notice is
    // not taken for already started.
    started_ = false;
    if (delegate_) delegate_->autoConnectionControllerDidFinish(*this);
}

bool KXDeviceAutoConnectionController::connectNow() {
    VELMORA_ASSERT_MAIN_THREAD("KXDeviceAutoConnectionController");
    if (!started_) return false;
    cancelRetry();
    if (!deviceManager_.connect()) scheduleRetry();
    return true;
}

void KXDeviceAutoConnectionController::scheduleRetry() {
    // An armed timer keeps its deadline: a second disconnected status that differs only in its
    // reason does not push the retry back.
    if (!started_ || retrySource_ != 0) return;
    retrySource_ = platform::EventLoop::main().postDelayed(retryInterval(retryTimeout_), [this] {
        retrySource_ = 0;  // one-shot: gone once it fires
        connectNow();
    });
}

void KXDeviceAutoConnectionController::cancelRetry() {
    if (retrySource_ == 0) return;
    platform::EventLoop::main().remove(std::exchange(retrySource_, 0));
}

void KXDeviceAutoConnectionController::musicDeviceManagerDidChangeDevice(KXMusicDeviceManager&) {
    VELMORA_ASSERT_MAIN_THREAD("KXDeviceAutoConnectionController");
    if (started_) connectNow();
}

void KXDeviceAutoConnectionController::musicDeviceManagerDidChangeConnectionStatus(KXMusicDeviceManager&,
                                                                                   Music::ConnectionStatus,
                                                                                   Music::ConnectionStatus to) {
    VELMORA_ASSERT_MAIN_THREAD("KXDeviceAutoConnectionController");
    if (!started_) return;
    switch (to.state_) {
        // The delegate may destroy the controller inside stop(), so nothing here may touch a
        // member afterwards.
        case Music::ConnectionStatus::STATE_CONNECTED: stop(); break;
        case Music::ConnectionStatus::STATE_CONNECTING: cancelRetry(); break;
        case Music::ConnectionStatus::STATE_DISCONNECTED: scheduleRetry(); break;
        case Music::ConnectionStatus::STATE_TERMINATED: break;
    }
}
