#include "platform/base/ThreadStartHook.h"

#include <atomic>

namespace platform {
namespace {

std::atomic<ThreadStartHook> gHook{nullptr};
// Raised by every setting, so that each thread runs the new hook once.
std::atomic<unsigned> gGeneration{1};
thread_local unsigned tlsGeneration = 0;

}  // namespace

void setThreadStartHook(ThreadStartHook hook) {
    gHook.store(hook, std::memory_order_release);
    gGeneration.fetch_add(1, std::memory_order_acq_rel);
}

void prepareCurrentThread() {
    const unsigned generation = gGeneration.load(std::memory_order_acquire);
    if (tlsGeneration == generation) return;
    tlsGeneration = generation;
    if (const ThreadStartHook hook = gHook.load(std::memory_order_acquire)) hook();
}

}  // namespace platform
