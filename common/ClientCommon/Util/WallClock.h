#pragma once
// The wall clock of the transfer-time estimators: absolute UTC time with
// microsecond resolution. It may go back (the user or NTP sets the time);
// the estimators cope with that. Tests pass a scripted clock instead.

#include <chrono>
#include <functional>

namespace KX {

using WallTimePoint = std::chrono::time_point<std::chrono::system_clock, std::chrono::microseconds>;
using WallClock = std::function<WallTimePoint()>;

// The system's clock.
WallClock systemWallClock();

// D in whole milliseconds (truncated) as seconds: 1.9999 s gives 1.999.
double wholeMillisecondsInSeconds(std::chrono::microseconds d);

}  // namespace KX
