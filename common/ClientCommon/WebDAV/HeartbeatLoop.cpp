/*
 * Fires one delayed task on a worker thread. Callers change the shared HeartbeatData under its
 * mutex, raise the change count and notify; run() then starts its round again from the top and
 * judges the new state. The worker shares ownership of that data but not of the loop object, so
 * either may go first.
 */
#include "common/ClientCommon/WebDAV/HeartbeatLoop.h"

namespace WebDav {

Connection::HeartbeatLoop::HeartbeatLoop() : data_(std::make_shared<HeartbeatData>()) {}

std::shared_ptr<Connection::HeartbeatLoop> Connection::HeartbeatLoop::createPtr() {
    std::shared_ptr<HeartbeatLoop> loop(new HeartbeatLoop());
    loop->thread_ = KX::SimpleRunLoop::createPtr();
    // The job captures the data, not the loop: a captured loop would be kept alive by its own
    // worker and its destructor would not run.
    if (!loop->thread_ || !loop->thread_->postAsync([data = loop->data_] { run(data); })) loop->terminate();
    return loop;
}

Connection::HeartbeatLoop::~HeartbeatLoop() {
    terminate();
    // The worker leaves once run() has seen the flag; nobody waits for it.
    if (thread_) thread_->terminate();
}

bool Connection::HeartbeatLoop::restart(const Task& task, uint64_t delayMilliseconds) {
    if (!task) return false;
    std::lock_guard<std::recursive_mutex> lock(data_->mutex);
    if (data_->terminated) return false;
    data_->task = task;
    data_->delay = delayMilliseconds;
    ++data_->changes;
    data_->condition.notify_all();
    return true;
}

void Connection::HeartbeatLoop::stop() {
    std::lock_guard<std::recursive_mutex> lock(data_->mutex);
    if (data_->terminated) return;
    data_->task = nullptr;
    data_->delay = 0;
    ++data_->changes;
    data_->condition.notify_all();
}

void Connection::HeartbeatLoop::terminate() {
    Task dropped;
    {
        std::lock_guard<std::recursive_mutex> lock(data_->mutex);
        data_->terminated = true;
        dropped.swap(data_->task);
        data_->delay = 0;
        ++data_->changes;
        data_->condition.notify_all();
    }
    // DROPPED may hold the last reference to a sender whose destruction comes
    // back here: release it outside the lock.
}

void Connection::HeartbeatLoop::run(const std::shared_ptr<HeartbeatData>& data) {
    for (;;) {
        Task due;
        {
            std::unique_lock<std::recursive_mutex> lock(data->mutex);
            if (data->terminated) {
                Task dropped;
                dropped.swap(data->task);
                lock.unlock();
                return;
            }
            if (!data->task) {
                data->condition.wait(lock);
                continue;
            }
            if (data->delay != 0) {
                // A steady clock: a change of the wall clock neither fires
                // nor delays a heartbeat.
                const uint64_t changes = data->changes;
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(data->delay);
                // Any wake before the deadline, spurious ones included, begins a new round with
                // the full delay. With a delay of 5000 armed at 0 and armed again at 3000, the
                // task is due no earlier than 8000.
                if (data->condition.wait_until(lock, deadline) != std::cv_status::timeout) continue;
                // A timed-out wait must take the mutex again before it returns, and a restart() or
                // stop() may have got in first; the count reveals that.
                if (data->changes != changes) continue;
            }
            // Emptying the shared task makes it one-shot. It also lets the task run and be
            // destroyed unlocked, so a stop() made from now on no longer holds it back.
            due.swap(data->task);
            data->delay = 0;
        }
        due();
    }
}

}  // namespace WebDav
