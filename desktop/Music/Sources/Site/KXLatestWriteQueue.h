#pragma once
// A width-1 queue of writes where only the newest waiting write matters: each
// post drops the writes still waiting, so what is stored ends up as the last
// post asked (the running write, if any, finishes first).
//
// Guarantees:
// - Writes run one at a time, in the order of the posts, on a
//   platform::TaskQueue of the given name; a write that has started is never
//   interrupted.
// - waitForPendingWrites() blocks until every write posted before it has run
//   or was dropped (never call it from one of the writes).
// Any thread. Nothing is thrown beyond std::bad_alloc.

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/base/TaskQueue.h"

class KXLatestWriteQueue {
public:
    explicit KXLatestWriteQueue(std::string name);

    void replaceWaitingWrites(std::function<void()> write);
    void waitForPendingWrites();

private:
    const std::shared_ptr<platform::TaskQueue> queue_;
    std::mutex mutex_;
    platform::CancelToken waiting_;
};
