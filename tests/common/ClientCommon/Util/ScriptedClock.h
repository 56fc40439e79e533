#pragma once
// A wall clock for the time estimators' tests: it stands still until the test
// moves it, forwards or back.

#include <chrono>

#include "common/ClientCommon/Util/WallClock.h"

namespace testsupport {

// A clock the test moves by hand.
struct ScriptedClock {
    KX::WallTimePoint now{std::chrono::seconds(1700000000)};
    KX::WallClock clock() {
        return [this] { return now; };
    }
    void advance(std::chrono::microseconds d) { now += d; }
};

}  // namespace testsupport
