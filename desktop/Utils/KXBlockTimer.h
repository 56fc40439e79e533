#pragma once
// One timer that runs a block.
//
// Guarantees:
// - Main thread only (the widgets' timers; code off the main thread uses
//   EventLoop::postDelayed); the timer fires on the main loop, never inside
//   startWithTimeInterval().
// - A one-shot timer runs its block once and then stops (the block is let
//   go); a repeating one runs until stop() or destruction.
// - The block may stop or restart the timer, or destroy it, while it runs:
//   the running block is a copy that lives until it returns, and the timer
//   touches nothing of itself after it was destroyed.

#include <functional>
#include <memory>

#include "desktop/Utils/KXRunLoopTimer.h"

class KXBlockTimer {
public:
    using Block = std::function<void()>;

    KXBlockTimer() = default;
    ~KXBlockTimer();
    KXBlockTimer(const KXBlockTimer&) = delete;
    KXBlockTimer& operator=(const KXBlockTimer&) = delete;

    // Stops a running timer; with a block, keeps it and schedules a timer of
    // SECONDS on the current thread's loop. An empty block only stops.
    // Answers isActive().
    bool startWithTimeInterval(double seconds, bool repeats, Block block);
    void timerDidFire(KXRunLoopTimer& timer);
    // Drops the timer and the block; with no timer held, nothing.
    void stop();
    bool isActive() const { return timer_ && timer_->isValid(); }
    bool holdsBlock() const { return block_ != nullptr; }

private:
    std::shared_ptr<KXRunLoopTimer> timer_;
    std::shared_ptr<const Block> block_;
    std::shared_ptr<char> life_ = std::make_shared<char>();
};
