/*
 * Keeps the clock's time at the last restart() and subtracts it from the present on request; an
 * empty start_ means not started.
 */
#include "common/ClientCommon/Util/ElapsedTimeCalculator.h"

namespace KX {

ElapsedTimeCalculator::Ptr ElapsedTimeCalculator::createPtr(WallClock clock) {
    return Ptr(new ElapsedTimeCalculator(std::move(clock)));
}

ElapsedTimeCalculator::ElapsedTimeCalculator(WallClock clock) : clock_(clock ? std::move(clock) : systemWallClock()) {}

void ElapsedTimeCalculator::restart() { start_ = clock_(); }

void ElapsedTimeCalculator::stop() { start_.reset(); }

double ElapsedTimeCalculator::elapsedTimeInSeconds() const {
    if (!start_) return -1;
    auto d = clock_() - *start_;
    // The clock may have been set back since restart(); that reads as -1, like not started.
    if (d < std::chrono::microseconds::zero()) return -1;
    return wholeMillisecondsInSeconds(d);
}

}  // namespace KX
