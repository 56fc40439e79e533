#pragma once
// The rounds of one side of a benchmark's comparison: each round's wall time
// and processor time (every thread of this process and the children waited
// for), and the most threads of this process that ran during a round
// (ThreadsAtWork; a thread that ended within the round is not seen). Medians
// and spread as Rounds.h prints them.
//
// Guarantees: one thread (the bench's main); the work is run on the calling
// thread and its answer handed back. Nothing throws but what the work throws.

#include <algorithm>
#include <chrono>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "bench/support/Rounds.h"
#include "bench/support/Verdict.h"

namespace benchsupport {

struct TimedSide {
    std::vector<double> wall, cpu;
    long threads = 0;

    // Runs WORK once as a round of this side; its answer.
    template <class Work>
    auto time(Work&& work) {
        const ThreadsAtWork running;
        const double cpu0 = processorSecondsWithChildren();
        const auto started = std::chrono::steady_clock::now();
        const auto finish = [&] {
            wall.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
            cpu.push_back(processorSecondsWithChildren() - cpu0);
            threads = std::max(threads, running.count());
        };
        if constexpr (std::is_void_v<std::invoke_result_t<Work&>>) {
            work();
            finish();
        } else {
            auto answer = work();
            finish();
            return answer;
        }
    }
    // Adds the samples of SLICES, summed, as one round of this side (a round
    // run in slices that take turns with other sides' slices).
    void addRound(const TimedSide& slices) {
        double wallSum = 0, cpuSum = 0;
        for (const double sample : slices.wall) wallSum += sample;
        for (const double sample : slices.cpu) cpuSum += sample;
        wall.push_back(wallSum);
        cpu.push_back(cpuSum);
        threads = std::max(threads, slices.threads);
    }
    double wallMedian() const { return median(wall); }
    double cpuMedian() const { return median(cpu); }
    // "wall M s (least-most), processor M s (least-most), N threads", per
    // round divided by PER (e.g. the operations of a round) in UNIT.
    std::string describe(double per = 1, const char* unit = "s", int precision = 3) const {
        auto scaled = [&](std::vector<double> samples) {
            for (double& sample : samples) sample /= per;
            return benchsupport::describe(spreadOf(std::move(samples)), unit, precision);
        };
        return "wall " + scaled(wall) + ", processor " + scaled(cpu) + ", " + std::to_string(threads) + " threads";
    }
};

// Prints through VERDICT the line "  WHAT: ratio (reference / ours) W in wall
// time, C on one core (processor time)", of the medians.
inline void printRatio(Verdict& verdict, const std::string& what, const TimedSide& reference, const TimedSide& ours) {
    verdict.ratio("  %s: ratio (reference / ours) %.3f in wall time, %.3f on one core (processor time)\n", what.c_str(),
                  ratioOf(reference.wallMedian(), ours.wallMedian()), ratioOf(reference.cpuMedian(), ours.cpuMedian()));
}

}  // namespace benchsupport
