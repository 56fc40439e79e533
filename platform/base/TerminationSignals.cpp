#include "platform/base/TerminationSignals.h"

#include <glib-unix.h>

#include <csignal>
#include <memory>

namespace platform {
namespace {

struct Box {
    std::function<void(int)> handler;
    int signal;
};

gboolean dispatch(gpointer data) {
    auto* box = static_cast<Box*>(data);
    box->handler(box->signal);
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
