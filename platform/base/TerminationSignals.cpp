#include "platform/base/TerminationSignals.h"

#include "platform/base/SystemLog.h"

#include <glib-unix.h>

#include <csignal>
#include <exception>

namespace platform {
namespace {

struct Box {
    std::function<void(int)> handler;
    int signal;
};

gboolean dispatch(gpointer data) {
    auto* box = static_cast<Box*>(data);
    // Nothing may pass through GLib's C frames: a handler that throws is
    // logged and the signal stays watched.
    try {
        box->handler(box->signal);
    } catch (const std::exception& e) {
        systemLogf(SystemLogPriority::Error, "platform: termination handler ended with an exception: %s", e.what());
    } catch (...) {
        systemLog(SystemLogPriority::Error, "platform: termination handler ended with an exception");
    }
    return G_SOURCE_CONTINUE;
}

}  // namespace

void onTerminationSignal(std::function<void(int)> handler) {
    for (int sig : {SIGINT, SIGTERM}) {
        auto* box = new Box{handler, sig};
        g_unix_signal_add_full(G_PRIORITY_DEFAULT, sig, dispatch, box, [](gpointer p) { delete static_cast<Box*>(p); });
    }
}

}  // namespace platform
