#include "desktop/Music/Sources/UI/Screens/KXMusicSyncRedrawTimer.h"

std::shared_ptr<KXMusicSyncRedrawTimer> KXMusicSyncRedrawTimer::create(double intervalSeconds,
                                                                       std::function<void()> tick) {
    return std::make_shared<KXMusicSyncRedrawTimer>(intervalSeconds, std::move(tick));
}

void KXMusicSyncRedrawTimer::schedule() {
    if (scheduler_.isActive()) return;
    scheduler_.setDelegate(weak_from_this());
    scheduler_.startWithTimeInterval(interval_, true);
}

// Without a delegate the scheduler holds no timer.
void KXMusicSyncRedrawTimer::unschedule() { scheduler_.setDelegate({}); }

void KXMusicSyncRedrawTimer::schedulerDidFireTimer(KXTimerScheduler& scheduler) {
    if (&scheduler == &scheduler_) tick_();
}
