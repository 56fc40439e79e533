#pragma once
// The platform timer under KXTimerScheduler and KXBlockTimer: a timer on the
// calling thread's platform::EventLoop that calls a function once, or every
// interval until it is invalidated.
//
// Guarantees:
// - It fires on the loop of the thread that scheduled it, never inside
//   schedule(); invalidate() and destruction belong to that thread, and a
//   timer invalidated (or destroyed) never fires afterwards.
// - A one-shot timer is no longer valid when its function runs.
// - The function runs with the timer held, so its owner may drop it inside.
// - The interval is bounded: below 1 ms (also 0, negative or not a number)
//   counts as 1 ms, above 2^32 - 1 ms (about 49 days) as that.

#include <functional>
#include <memory>

#include "platform/base/EventLoop.h"

class KXRunLoopTimer : public std::enable_shared_from_this<KXRunLoopTimer> {
public:
    using Fire = std::function<void(KXRunLoopTimer&)>;

    static std::shared_ptr<KXRunLoopTimer> schedule(double seconds, bool repeats, Fire fire);
    ~KXRunLoopTimer();
    KXRunLoopTimer(const KXRunLoopTimer&) = delete;
    KXRunLoopTimer& operator=(const KXRunLoopTimer&) = delete;

    void invalidate();
    bool isValid() const { return valid_; }
    bool repeats() const { return repeats_; }

    // The interval as the loop uses it.
    static std::chrono::milliseconds intervalFor(double seconds);

private:
    KXRunLoopTimer(bool repeats, Fire fire) : repeats_(repeats), fire_(std::move(fire)) {}
    bool tick();

    platform::EventLoop* loop_ = nullptr;
    platform::EventLoop::SourceId source_ = 0;
    bool repeats_;
    bool valid_ = true;
    Fire fire_;
};
