/*
 * Drives a repeated callback from the main loop: the object makes itself the delegate of its own
 * scheduler and passes on each firing to the stored function. Starting twice keeps the one running
 * timer, and stopping works by taking the delegate away.
 */
#include "desktop/Music/Sources/UI/Screens/KXMusicSyncRedrawTimer.h"

#include "platform/base/MainThreadChecker.h"

std::shared_ptr<KXMusicSyncRedrawTimer> KXMusicSyncRedrawTimer::create(double intervalSeconds,
                                                                       std::function<void()> tick) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicSyncRedrawTimer");
    return std::make_shared<KXMusicSyncRedrawTimer>(intervalSeconds, std::move(tick));
}

void KXMusicSyncRedrawTimer::schedule() {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicSyncRedrawTimer");
    if (scheduler_.isActive()) return;
    // weak_from_this() is empty unless a shared_ptr owns this object, so one built without
    // create() would hand over no delegate.
    scheduler_.setDelegate(weak_from_this());
    scheduler_.startWithTimeInterval(interval_, true);
}

// Without a delegate the scheduler holds no timer.
void KXMusicSyncRedrawTimer::unschedule() {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicSyncRedrawTimer");
    scheduler_.setDelegate({});
}

void KXMusicSyncRedrawTimer::schedulerDidFireTimer(KXTimerScheduler& scheduler) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicSyncRedrawTimer");
    if (&scheduler == &scheduler_) tick_();
}
