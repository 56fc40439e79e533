/*
 * Estimates the time left by dividing the remaining work by a smoothed speed. restart() must come
 * first; a report may then update the speed and move the window's start, from which later reports
 * measure.
 */
#include "common/ClientCommon/Util/RemainingTimeEstimator.h"

namespace KX {

RemainingTimeEstimator::Ptr RemainingTimeEstimator::createPtr(WallClock clock) {
    return Ptr(new RemainingTimeEstimator(std::move(clock)));
}

RemainingTimeEstimator::RemainingTimeEstimator(WallClock clock)
    : clock_(clock ? std::move(clock) : systemWallClock()) {}

void RemainingTimeEstimator::restart() {
    stop();
    start_ = clock_();
}

void RemainingTimeEstimator::stop() {
    start_.reset();
    speed_ = 0;
    lastSpeedUpdate_.reset();
    completedAtLastSpeedUpdate_ = 0;
}

double RemainingTimeEstimator::estimateRemainingTimeInSeconds(const Progress& progress) {
    if (!start_) return -1;
    const uint64_t c = progress.completed;
    const WallTimePoint now = clock_();

    std::chrono::microseconds window;
    uint64_t done = 0;
    bool measure = false;
    if (!lastSpeedUpdate_) {
        // With a steady 100 units per second, reports at 4 s and 8 s give speeds of (100 + 0) / 2
        // = 50, then (100 + 50) / 2 = 75.
        window = now - *start_;
        done = c;
        measure = true;
    } else {
        window = now - *lastSpeedUpdate_;
        if (c < completedAtLastSpeedUpdate_) {
            // Progress went back: what was done since the window opened is
            // unknown, so a fresh window starts here and the speed stays.
            window = std::chrono::microseconds(-1);
        } else {
            done = c - completedAtLastSpeedUpdate_;
            measure = window >= SPEED_UPDATE_INTERVAL;
        }
    }

    // The work done was taken above, so the window's start can move now. A clock set back moves it
    // too, or no window would close until the clock caught up.
    if (window >= SPEED_UPDATE_INTERVAL || window < std::chrono::microseconds::zero()) {
        lastSpeedUpdate_ = now;
        completedAtLastSpeedUpdate_ = c;
    }

    if (measure) {
        if (window < std::chrono::microseconds::zero()) {
            speed_ = 0;
        } else {
            double seconds = wholeMillisecondsInSeconds(window);
            if (seconds > 0) speed_ = (static_cast<double>(done) / seconds + speed_) * 0.5;
        }
    }

    if (speed_ <= 0) return -1;
    // The unsigned subtraction would wrap if completed exceeded total.
    const uint64_t left = c < progress.total ? progress.total - c : 0;
    return static_cast<double>(left) / speed_;
}

}  // namespace KX
