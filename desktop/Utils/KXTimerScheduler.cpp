/*
 * Runs at most one timer at a time and passes its ticks to a weakly held delegate. Starting
 * replaces the running timer, and each tick is checked against the current timer before the
 * delegate is told. The delegate has to be set before the start, since nothing is scheduled
 * without one.
 */
#include "desktop/Utils/KXTimerScheduler.h"

#include "platform/base/MainThreadChecker.h"

// The timer's callback holds a bare pointer to this scheduler, so the timer must be invalid before
// the members go.
KXTimerScheduler::~KXTimerScheduler() { stop(); }

void KXTimerScheduler::setDelegate(std::weak_ptr<KXTimerSchedulerDelegate> delegate) {
    VELMORA_ASSERT_MAIN_THREAD("KXTimerScheduler");
    // Neither reference orders before the other when both share one owner, so setting the same
    // delegate again stores nothing.
    const bool same = !delegate.owner_before(delegate_) && !delegate_.owner_before(delegate);
    if (!same) delegate_ = std::move(delegate);
    if (delegate_.expired()) stop();
}

bool KXTimerScheduler::startWithTimeInterval(double seconds, bool repeats) {
    VELMORA_ASSERT_MAIN_THREAD("KXTimerScheduler");
    stop();
    if (!delegate_.expired())
        timer_ = KXRunLoopTimer::schedule(seconds, repeats, [this](KXRunLoopTimer& timer) { timerDidFire(timer); });
    return isActive();
}

void KXTimerScheduler::timerDidFire(KXRunLoopTimer& timer) {
    VELMORA_ASSERT_MAIN_THREAD("KXTimerScheduler");
    if (&timer != timer_.get()) return;
    const auto delegate = delegate_.lock();
    if (!delegate) {
        stop();
        return;
    }
    // The weak copy lives on the stack, so it can still be asked after the call whether the
    // members may be touched.
    const std::weak_ptr<char> life = life_;
    delegate->schedulerDidFireTimer(*this);
    if (life.expired()) return;  // the delegate destroyed this scheduler
    if (!isActive()) stop();
}

void KXTimerScheduler::stop() {
    VELMORA_ASSERT_MAIN_THREAD("KXTimerScheduler");
    if (!timer_) return;
    const auto timer = std::move(timer_);  // kept for the rest of the call
    timer_.reset();
    timer->invalidate();
}
