#pragma once
// How responsive the main loop stays while work goes on: a beat of the main
// loop (a timer of one millisecond at the priority of input events) records
// the gaps between its dispatches, the longest being the longest stall a
// click would have waited through; a watcher thread reads the main thread's
// processor time (its CPU clock) once a second, its busy time per second.
//
// Guarantees: start() and stop() on the main thread, which runs the main
// loop between them (platform::EventLoop::main()); the figures cross a pipe
// as bytes (trivially copyable, smaller than a pipe's atomic write). The
// beat's own cost (a clock read a millisecond) is part of the busy time.
// Seconds past kMaxSeconds still count in the totals, not in the list.

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/base/EventLoop.h"

namespace benchsupport {

struct MainLoopFigures {
    static constexpr int kMaxSeconds = 600;
    double seconds = 0;         // from start() to stop()
    double busySeconds = 0;     // the main thread's processor time meanwhile
    double longestStallMs = 0;  // the longest gap between two beats
    double longestStallAt = 0;  // when it began, in seconds after start()
    long beats = 0;
    long stallsOver16Ms = 0;  // gaps longer than a frame at 60 Hz
    long stallsOver50Ms = 0;
    int wholeSeconds = 0;  // how many of busyMsPerSecond hold a figure
    float busyMsPerSecond[kMaxSeconds] = {};
    double meanBusyMsPerSecond() const { return seconds > 0 ? busySeconds * 1000 / seconds : 0; }
    double busiestSecondMs() const;
};

class MainLoopProbe {
public:
    MainLoopProbe() = default;
    ~MainLoopProbe();
    MainLoopProbe(const MainLoopProbe&) = delete;
    MainLoopProbe& operator=(const MainLoopProbe&) = delete;

    void start();
    MainLoopFigures stop();

private:
    using Clock = std::chrono::steady_clock;
    bool beat();
    void watch();
    double mainThreadCpuSeconds() const;

    MainLoopFigures figures_;
    Clock::time_point started_{}, lastBeat_{};
    double cpuAtStart_ = 0;
    pthread_t mainThread_{};
    platform::EventLoop::SourceId beatSource_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread watcher_;
};

}  // namespace benchsupport
