#include "desktop/Utils/KXTimerScheduler.h"

KXTimerScheduler::~KXTimerScheduler() { stop(); }

void KXTimerScheduler::setDelegate(std::weak_ptr<KXTimerSchedulerDelegate> delegate) {
    const bool same = !delegate.owner_before(delegate_) && !delegate_.owner_before(delegate);
    if (!same) delegate_ = std::move(delegate);
    if (delegate_.expired()) stop();
}

bool KXTimerScheduler::startWithTimeInterval(double seconds, bool repeats) {
    stop();
    if (!delegate_.expired())
        timer_ = KXRunLoopTimer::schedule(seconds, repeats, [this](KXRunLoopTimer& timer) { timerDidFire(timer); });
    return isActive();
}

void KXTimerScheduler::timerDidFire(KXRunLoopTimer& timer) {
    if (&timer != timer_.get()) return;
    const auto delegate = delegate_.lock();
    if (!delegate) {
        stop();
        return;
    }
    const std::weak_ptr<char> life = life_;
    delegate->schedulerDidFireTimer(*this);
    if (life.expired()) return;  // the delegate destroyed this scheduler
    if (!isActive()) stop();
}

void KXTimerScheduler::stop() {
    if (!timer_) return;
    const auto timer = std::move(timer_);  // kept for the rest of the call
    timer_.reset();
    timer->invalidate();
}
