/*
 * Ties a block to one run-loop timer: starting replaces the previous pair, and a firing passes
 * through timerDidFire(), which cleans up once the timer is no longer valid.
 */
#include "desktop/Utils/KXBlockTimer.h"

#include "platform/base/MainThreadChecker.h"

// The scheduled callback captures a bare this, so the timer is invalidated before the object goes.
KXBlockTimer::~KXBlockTimer() { stop(); }

bool KXBlockTimer::startWithTimeInterval(double seconds, bool repeats, Block block) {
    VELMORA_ASSERT_MAIN_THREAD("KXBlockTimer");
    stop();
    if (block) {
        block_ = std::make_shared<const Block>(std::move(block));
        timer_ = KXRunLoopTimer::schedule(seconds, repeats, [this](KXRunLoopTimer& timer) { timerDidFire(timer); });
    }
    return isActive();
}

void KXBlockTimer::timerDidFire(KXRunLoopTimer& timer) {
    VELMORA_ASSERT_MAIN_THREAD("KXBlockTimer");
    // A firing of a timer that was since stopped or replaced is ignored.
    if (&timer != timer_.get()) return;
    const std::weak_ptr<char> life = life_;
    if (const auto running = block_) (*running)();  // a copy: the block may stop this timer
    if (life.expired()) return;                     // the block destroyed this timer
    // If the block restarted the timer, isActive() is true and the new pair stays.
    if (!isActive()) stop();
}

void KXBlockTimer::stop() {
    VELMORA_ASSERT_MAIN_THREAD("KXBlockTimer");
    if (!timer_) return;
    const auto timer = std::move(timer_);
    timer_.reset();
    block_.reset();
    timer->invalidate();
}
