#pragma once
// The main music screen's redraw timer during a sync: a repeating timer on
// the main loop whose every tick calls the screen's redraw.
//
// Guarantees:
// - Main thread only.
// - schedule() starts the timer unless it runs; unschedule() stops it and
//   no tick comes after it returned, nor after the end of this object.
// - A tick calls `tick` on the main loop, never inside schedule().

#include <functional>
#include <memory>

#include "desktop/Utils/KXTimerScheduler.h"

class KXMusicSyncRedrawTimer : public KXTimerSchedulerDelegate,
                               public std::enable_shared_from_this<KXMusicSyncRedrawTimer> {
public:
    static std::shared_ptr<KXMusicSyncRedrawTimer> create(double intervalSeconds, std::function<void()> tick);

    void schedule();
    void unschedule();
    bool isScheduled() const { return scheduler_.isActive(); }

    void schedulerDidFireTimer(KXTimerScheduler& scheduler) override;

    // Use create().
    KXMusicSyncRedrawTimer(double intervalSeconds, std::function<void()> tick)
        : interval_(intervalSeconds), tick_(std::move(tick)) {}

private:
    const double interval_;
    const std::function<void()> tick_;
    KXTimerScheduler scheduler_;
};
