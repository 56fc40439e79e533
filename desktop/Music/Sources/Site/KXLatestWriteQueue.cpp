/*
 * Gives each write a fresh cancel token after cancelling the previous one, under a lock so that
 * concurrent posts cannot mix up tokens.
 */
#include "desktop/Music/Sources/Site/KXLatestWriteQueue.h"

KXLatestWriteQueue::KXLatestWriteQueue(std::string name) : queue_(platform::TaskQueue::create(std::move(name), 1)) {}

void KXLatestWriteQueue::replaceWaitingWrites(std::function<void()> write) {
    std::lock_guard<std::mutex> lock(mutex_);
    waiting_.cancel();
    waiting_ = platform::CancelToken();
    queue_->post(std::move(write), waiting_);
}

void KXLatestWriteQueue::waitForPendingWrites() {
    // At width 1, an empty task runs only after the earlier ones.
    queue_->postAndWait([] {});
}
