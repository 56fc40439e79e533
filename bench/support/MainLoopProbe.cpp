/*
 * Measures how long the main loop goes without dispatching a timer and how much processor time its
 * thread uses. The main thread updates the gap figures on each beat, while a second thread fills
 * the per-second list. Both write to the same figures object but to different fields, so it is
 * copied out only after the second thread has been joined.
 */
#include "bench/support/MainLoopProbe.h"

#include <time.h>

#include <algorithm>

namespace benchsupport {

namespace {

double clockSeconds(clockid_t clock) {
    timespec t{};
    if (clock_gettime(clock, &t) != 0) return 0;
    return t.tv_sec + t.tv_nsec / 1e9;
}

}  // namespace

double MainLoopFigures::busiestSecondMs() const {
    return wholeSeconds > 0 ? *std::max_element(busyMsPerSecond, busyMsPerSecond + wholeSeconds) : 0;
}

MainLoopProbe::~MainLoopProbe() {
    if (watcher_.joinable()) stop();
}

double MainLoopProbe::mainThreadCpuSeconds() const {
    // Asks for the recorded thread's own CPU clock, which lets the watcher read the main thread's
    // time from outside it.
    clockid_t clock{};
    return pthread_getcpuclockid(mainThread_, &clock) == 0 ? clockSeconds(clock) : 0;
}

void MainLoopProbe::start() {
    figures_ = MainLoopFigures{};
    mainThread_ = pthread_self();
    stopping_ = false;
    // These starting values must be set before the watcher is launched, since it reads them
    // without a lock.
    started_ = lastBeat_ = Clock::now();
    cpuAtStart_ = mainThreadCpuSeconds();
    beatSource_ = platform::EventLoop::main().addTimer(std::chrono::milliseconds(1), [this] { return beat(); });
    watcher_ = std::thread([this] { watch(); });
}

bool MainLoopProbe::beat() {
    const auto now = Clock::now();
    const double gapMs = std::chrono::duration<double, std::milli>(now - lastBeat_).count();
    if (gapMs > figures_.longestStallMs) {
        figures_.longestStallMs = gapMs;
        figures_.longestStallAt = std::chrono::duration<double>(lastBeat_ - started_).count();
    }
    // A gap of 60 ms counts in both tallies.
    figures_.stallsOver16Ms += gapMs > 16;
    figures_.stallsOver50Ms += gapMs > 50;
    ++figures_.beats;
    lastBeat_ = now;
    return true;
}

// Once a second (on the second since start()), the main thread's processor time of that second.
void MainLoopProbe::watch() {
    double before = cpuAtStart_;
    for (int second = 1; !stopping_; ++second) {
        // Due times are reckoned from the start, so a late wake-up does not shift later seconds.
        // The short sleeps let stop() join within a few milliseconds.
        const auto due = started_ + std::chrono::seconds(second);
        while (!stopping_ && Clock::now() < due) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (stopping_) break;
        const double now = mainThreadCpuSeconds();
        if (second <= MainLoopFigures::kMaxSeconds) {
            figures_.busyMsPerSecond[second - 1] = static_cast<float>((now - before) * 1000);
            figures_.wholeSeconds = second;
        }
        before = now;
    }
}

MainLoopFigures MainLoopProbe::stop() {
    // The gap up to now counts too: the loop may have stalled since the last beat.
    beat();
    platform::EventLoop::main().remove(beatSource_);
    stopping_ = true;
    if (watcher_.joinable()) watcher_.join();
    figures_.seconds = std::chrono::duration<double>(Clock::now() - started_).count();
    figures_.busySeconds = mainThreadCpuSeconds() - cpuAtStart_;
    return figures_;
}

}  // namespace benchsupport
