/*
 * Reduces benchmark samples to a median and range, formats them as text, and reads this process's
 * processor time.
 */
#include "bench/support/Rounds.h"

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>

namespace benchsupport {

Spread spreadOf(std::vector<double> samples) {
    if (samples.empty()) return {};
    std::sort(samples.begin(), samples.end());
    // Index size / 2 of the sorted copy: five samples give the third smallest, four also the
    // third.
    return {samples[samples.size() / 2], samples.front(), samples.back()};
}

double median(std::vector<double> samples) { return spreadOf(std::move(samples)).median; }

std::string describe(const Spread& spread, const char* unit, int precision) {
    char text[96];
    // An empty unit drops its leading space too; text beyond 95 characters is cut.
    std::snprintf(text, sizeof text, "%.*f%s%s (%.*f-%.*f)", precision, spread.median, *unit ? " " : "", unit,
                  precision, spread.least, precision, spread.most);
    return text;
}

double processorSeconds() {
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace benchsupport
