#include "platform/base/ThreadStartHook.h"

#include "platform/base/EventLoop.h"

#include <glib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace platform {
namespace {

std::atomic<ThreadStartHook> gHook{nullptr};
// Raised by every setting, so that each thread runs the new hook once.
std::atomic<unsigned> gGeneration{1};
thread_local unsigned tlsGeneration = 0;

// The head of GLib's private table (glib-private.h): the sixth entry answers
// GLib's worker context, the loop its "gmain" thread runs.
struct GLibPrivateTableHead {
    void* wakeupFunctions[5];
    GMainContext* (*getWorkerContext)();
};

extern "C" const GLibPrivateTableHead* glib__private__();

// Has GLib's worker thread run prepareCurrentThread(); waits for it a while
// (it runs nothing but GLib's own short sources), so that the thread is ready
// when the setting returns.
void prepareGLibWorker() {
    if (glib_check_version(2, 32, 0) != nullptr) return;
    const GLibPrivateTableHead* table = glib__private__();
    GMainContext* worker = table && table->getWorkerContext ? table->getWorkerContext() : nullptr;
    if (!worker || g_main_context_is_owner(worker)) return;
    struct WorkerRun {
        std::mutex mutex;
        std::condition_variable ran;
        bool done = false;
    };
    auto run = std::make_shared<WorkerRun>();
    EventLoop::postToContext(worker, [run] {
        prepareCurrentThread();
        std::lock_guard lock(run->mutex);
        run->done = true;
        run->ran.notify_all();
    });
    std::unique_lock lock(run->mutex);
    run->ran.wait_for(lock, std::chrono::seconds(1), [&] { return run->done; });
}

}  // namespace

void setThreadStartHook(ThreadStartHook hook) {
    gHook.store(hook, std::memory_order_release);
    gGeneration.fetch_add(1, std::memory_order_acq_rel);
    if (hook) prepareGLibWorker();
}

void prepareCurrentThread() {
    const unsigned generation = gGeneration.load(std::memory_order_acquire);
    if (tlsGeneration == generation) return;
    tlsGeneration = generation;
    if (const ThreadStartHook hook = gHook.load(std::memory_order_acquire)) hook();
}

}  // namespace platform
