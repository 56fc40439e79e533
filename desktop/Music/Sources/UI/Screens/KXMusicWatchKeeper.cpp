/*
 * Couples an automatic connection to the device manager's current device and puts a time limit on
 * the wait for the watch. Reports from the connection come in through the delegate methods, which
 * run the timer and pass the news to the owner's callback. If the timer fires first, giveUp()
 * decides from the device and the reason for the disconnection whether the marks are dropped.
 */
#include "desktop/Music/Sources/UI/Screens/KXMusicWatchKeeper.h"

#include "common/Logging/KXLog.h"
#include "platform/base/MainThreadChecker.h"

namespace {

constexpr const char* kTag = "KXMusicViewController";

}  // namespace

KXMusicWatchKeeper::KXMusicWatchKeeper(KXMusicContext& context, double retryTimeout, double giveUpInterval,
                                       std::function<void(bool finished)> changed)
    : context_(context), retryTimeout_(retryTimeout), giveUpInterval_(giveUpInterval), changed_(std::move(changed)) {}

KXMusicWatchKeeper::~KXMusicWatchKeeper() { stop(); }

void KXMusicWatchKeeper::start() {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicWatchKeeper");
    autoConnection_ =
        KXDeviceAutoConnectionController::controllerWithDeviceManager(context_.deviceManager(), retryTimeout_);
    if (context_.deviceManager().currentDevice()) {
        autoConnection_->startIfNeeded();
        autoConnection_->connectNow();
    }
    // A start reported during the two calls above finds no delegate here, so it neither arms the
    // give-up timer nor calls changed_.
    autoConnection_->setDelegate(this);
}

void KXMusicWatchKeeper::stop() {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicWatchKeeper");
    if (autoConnection_) {
        // Cleared before stop(), so a finish reported while stopping cannot call back into an
        // owner that is closing.
        autoConnection_->setDelegate(nullptr);
        autoConnection_->stop();
        autoConnection_.reset();
    }
    // Stopped by hand because the finish report that would do it is no longer heard.
    giveUpTimer_.stop();
}

void KXMusicWatchKeeper::startIfNeeded() {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicWatchKeeper");
    // Call only between start() and stop(): autoConnection_ is used without a null check.
    if (context_.deviceManager().currentDevice())
        autoConnection_->startIfNeeded();
    else
        autoConnection_->stop();
}

void KXMusicWatchKeeper::autoConnectionControllerDidStart(KXDeviceAutoConnectionController& controller) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicWatchKeeper");
    if (&controller != autoConnection_.get()) return;
    // The raw `this` holds because the destructor runs stop(), which stops this timer.
    giveUpTimer_.startWithTimeInterval(giveUpInterval_, false, [this] { giveUp(); });
    changed_(false);
}

void KXMusicWatchKeeper::autoConnectionControllerDidFinish(KXDeviceAutoConnectionController& controller) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicWatchKeeper");
    if (&controller != autoConnection_.get()) return;
    giveUpTimer_.stop();
    changed_(true);
}

void KXMusicWatchKeeper::giveUp() {
    if (!autoConnection_ || !context_.deviceManager().currentDevice()) return;
    const auto status = context_.deviceManager().connectionStatus();
    // Leaving here skips both steps below: the marks stay and the automatic connection is left as
    // it is.
    if (status.disconnectionReason_ == Music::ConnectionStatus::REASON_SYNC_FAILED) return;
    KXLogInfo("[%s] The watch stayed away: the marks are given up", kTag);
    context_.playlistsSelection().resetAllPlaylists();
    // The delegate is still set, so a finish reported by this stop() reaches changed_(true).
    autoConnection_->stop();
}
