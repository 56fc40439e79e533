#pragma once
// Seconds left of a transfer, from its progress reports.
//
// The speed (work units per second) is re-measured over windows of at least
// SPEED_UPDATE_INTERVAL and averaged with the previous speed. Until the first
// window closes every report measures from the start, so the speed settles
// within the first window. A clock that goes back, or progress that goes
// back (a retried upload), starts a fresh window at the report's time.
// Not thread-safe: use it from one thread.

#include "common/ClientCommon/Util/Task.h"
#include "common/ClientCommon/Util/WallClock.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

namespace KX {

inline constexpr std::chrono::seconds SPEED_UPDATE_INTERVAL{10};

class RemainingTimeEstimator {
public:
    using Ptr = std::shared_ptr<RemainingTimeEstimator>;

    // Not started. CLOCK defaults to the system's clock.
    static Ptr createPtr(WallClock clock = {});

    // Starts a fresh measurement now, with speed 0.
    void restart();
    void stop();
    bool isStarted() const { return start_.has_value(); }

    // The estimated seconds left (0 when completed reaches total), or -1 when
    // not started or no speed is known yet. Call it on every progress report:
    // it updates the speed.
    double estimateRemainingTimeInSeconds(const Progress& progress);

private:
    explicit RemainingTimeEstimator(WallClock clock);

    WallClock clock_;
    std::optional<WallTimePoint> start_;
    double speed_ = 0;
    std::optional<WallTimePoint> lastSpeedUpdate_;
    uint64_t completedAtLastSpeedUpdate_ = 0;
};

}  // namespace KX
