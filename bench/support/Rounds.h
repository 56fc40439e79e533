#pragma once
// What every benchmark prints of its rounds: five samples of each case (the
// cases taking turns), their median and their spread (least and most), and
// this process's processor time.
//
// Guarantees: pure functions but processorSeconds(); an empty set of samples
// answers zeros. Any thread. Nothing throws but std::bad_alloc.

#include <string>
#include <vector>

namespace benchsupport {

// The rounds of each case unless a benchmark's command line says otherwise.
constexpr int kRounds = 5;

struct Spread {
    double median = 0, least = 0, most = 0;
};

// The median (the upper one of an even count), least and most of SAMPLES.
Spread spreadOf(std::vector<double> samples);
double median(std::vector<double> samples);
// "MEDIAN UNIT (LEAST-MOST)" with PRECISION decimals, e.g. "1.234 s (1.100-1.400)".
std::string describe(const Spread& spread, const char* unit = "s", int precision = 3);
// The user and system time of this process's threads so far, in seconds.
double processorSeconds();

}  // namespace benchsupport
