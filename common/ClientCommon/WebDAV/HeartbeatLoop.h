#pragma once
// A one-shot timer with a thread of its own: runs the armed task once its
// delay has passed, on that thread.
//
// Guarantees:
// - restart() arms a task (replacing one already armed, whose wait then
//   starts anew); the task runs once, at the earliest DELAY milliseconds
//   after the last restart(), unless stop() or terminate() come first.
// - The task runs without any lock of the loop held, so it may call
//   restart() itself.
// - After terminate() (also from the destructor) nothing armed runs, restart()
//   answers false, and the thread ends after its current step. The thread's
//   state is shared, so the loop may be destroyed by its own task.
// - All members may be called from any thread; nothing throws except
//   std::bad_alloc.
// The thread is the worker of a KX::SimpleRunLoop, which runs the loop's body
// as its one job.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "common/ClientCommon/Util/RunLoop.h"
#include "common/ClientCommon/WebDAV/Connection.h"

namespace WebDav {

class Connection::HeartbeatLoop {
public:
    using Task = std::function<void()>;

    struct HeartbeatData {
        std::recursive_mutex mutex;
        std::condition_variable_any condition;
        Task task;
        uint64_t delay = 0;
        bool terminated = false;
        // Counts restart(), stop() and terminate(): a wait that times out
        // after one of them runs nothing.
        uint64_t changes = 0;
    };

    // A loop whose thread runs; without a thread it is made terminated.
    static std::shared_ptr<HeartbeatLoop> createPtr();
    ~HeartbeatLoop();
    HeartbeatLoop(const HeartbeatLoop&) = delete;
    HeartbeatLoop& operator=(const HeartbeatLoop&) = delete;

    // False, with nothing changed, for an empty TASK or a terminated loop.
    bool restart(const Task& task, uint64_t delayMilliseconds);
    void stop();
    void terminate();

    static void run(const std::shared_ptr<HeartbeatData>& data);

private:
    HeartbeatLoop();
    std::shared_ptr<HeartbeatData> data_;
    std::shared_ptr<KX::SimpleRunLoop> thread_;
};

}  // namespace WebDav
