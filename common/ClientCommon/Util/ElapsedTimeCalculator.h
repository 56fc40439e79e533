#pragma once
// How many seconds passed since a transfer (re)started. Not thread-safe: use
// it from one thread.

#include "common/ClientCommon/Util/WallClock.h"

#include <memory>
#include <optional>

namespace KX {

class ElapsedTimeCalculator {
public:
    using Ptr = std::shared_ptr<ElapsedTimeCalculator>;

    // Not started. CLOCK defaults to the system's clock.
    static Ptr createPtr(WallClock clock = {});

    void restart();
    void stop();
    bool isStarted() const { return start_.has_value(); }

    // Seconds since restart() in whole milliseconds; -1 when not started or
    // when the clock went back before the start.
    double elapsedTimeInSeconds() const;

private:
    explicit ElapsedTimeCalculator(WallClock clock);

    WallClock clock_;
    std::optional<WallTimePoint> start_;
};

}  // namespace KX
