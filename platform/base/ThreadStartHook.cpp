#include "platform/base/ThreadStartHook.h"

#include <glib.h>

#include <atomic>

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

gboolean runOnWorker(gpointer) {
    prepareCurrentThread();
    return G_SOURCE_REMOVE;
}

// Hands prepareCurrentThread() to GLib's worker thread.
void prepareGLibWorker() {
    if (glib_check_version(2, 32, 0) != nullptr) return;
    const GLibPrivateTableHead* table = glib__private__();
    GMainContext* worker = table && table->getWorkerContext ? table->getWorkerContext() : nullptr;
    if (!worker) return;
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_HIGH);
    g_source_set_callback(source, runOnWorker, nullptr, nullptr);
    g_source_attach(source, worker);
    g_source_unref(source);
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
