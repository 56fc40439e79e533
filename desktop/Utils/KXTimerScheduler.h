#pragma once
// One timer that tells a delegate when it fires.
//
// Guarantees:
// - Main thread only (the widgets' timers; code off the main thread uses
//   EventLoop::postDelayed); the timer fires on the main loop, never inside
//   startWithTimeInterval().
// - The delegate is never retained (a weak reference): a delegate that is
//   gone is never called, and the timer then stops.
// - A one-shot timer stops after it has told the delegate, unless the
//   delegate started a new one meanwhile; a repeating one runs until stop(),
//   a nil delegate or destruction.
// - The delegate may stop, restart or destroy the scheduler inside
//   schedulerDidFireTimer(); the scheduler touches nothing of itself after
//   it was destroyed.

#include <memory>

#include "desktop/Utils/KXRunLoopTimer.h"

class KXTimerScheduler;

class KXTimerSchedulerDelegate {
public:
    virtual ~KXTimerSchedulerDelegate() = default;
    virtual void schedulerDidFireTimer(KXTimerScheduler&) {}
};

class KXTimerScheduler {
public:
    KXTimerScheduler() = default;
    ~KXTimerScheduler();
    KXTimerScheduler(const KXTimerScheduler&) = delete;
    KXTimerScheduler& operator=(const KXTimerScheduler&) = delete;

    // A change stores DELEGATE; an empty one stops the timer.
    void setDelegate(std::weak_ptr<KXTimerSchedulerDelegate> delegate);
    std::shared_ptr<KXTimerSchedulerDelegate> delegate() const { return delegate_.lock(); }

    // Stops a running timer; with a delegate, schedules one of SECONDS on the
    // current thread's loop. Answers isActive().
    bool startWithTimeInterval(double seconds, bool repeats);
    void timerDidFire(KXRunLoopTimer& timer);
    void stop();
    bool isActive() const { return timer_ && timer_->isValid(); }

private:
    std::shared_ptr<KXRunLoopTimer> timer_;
    std::weak_ptr<KXTimerSchedulerDelegate> delegate_;
    std::shared_ptr<char> life_ = std::make_shared<char>();  // tells a firing timer whether this is gone
};
