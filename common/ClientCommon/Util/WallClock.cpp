/*
 * Supplies the system clock in microseconds as a callable, and converts durations to seconds in
 * whole millisecond steps.
 */
#include "common/ClientCommon/Util/WallClock.h"

namespace KX {

WallClock systemWallClock() {
    return [] { return std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now()); };
}

double wholeMillisecondsInSeconds(std::chrono::microseconds d) {
    return static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count()) / 1000.0;
}

}  // namespace KX
