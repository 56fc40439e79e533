#include "desktop/Utils/KXRunLoopTimer.h"

#include <cmath>
#include <limits>

std::chrono::milliseconds KXRunLoopTimer::intervalFor(double seconds) {
    constexpr double kMaxMs = std::numeric_limits<unsigned>::max();
    const double ms = seconds * 1000.0;
    if (!(ms >= 1.0)) return std::chrono::milliseconds(1);  // also NaN
    return std::chrono::milliseconds(static_cast<long long>(std::llround(std::min(ms, kMaxMs))));
}

std::shared_ptr<KXRunLoopTimer> KXRunLoopTimer::schedule(double seconds, bool repeats, Fire fire) {
    std::shared_ptr<KXRunLoopTimer> timer(new KXRunLoopTimer(repeats, std::move(fire)));
    timer->loop_ = &platform::EventLoop::current();
    std::weak_ptr<KXRunLoopTimer> weak = timer;
    timer->source_ = timer->loop_->addTimer(intervalFor(seconds), [weak] {
        const auto held = weak.lock();  // a timer that is gone fires into nothing
        return held && held->tick();
    });
    return timer;
}

KXRunLoopTimer::~KXRunLoopTimer() { invalidate(); }

void KXRunLoopTimer::invalidate() {
    if (!valid_) return;
    valid_ = false;
    if (loop_) loop_->remove(source_);
    source_ = 0;
}

bool KXRunLoopTimer::tick() {
    if (!valid_) return false;
    if (!repeats_) {
        valid_ = false;  // the source ends with this tick
        source_ = 0;
    }
    const Fire fire = fire_;  // the call may drop or replace what this timer holds
    if (fire) fire(*this);
    return valid_;
}
