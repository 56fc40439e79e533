#pragma once
// Orderly shutdown on SIGINT and SIGTERM: HANDLER runs on the main loop (never
// inside the signal handler), once per signal received.

#include <functional>

namespace platform {

void onTerminationSignal(std::function<void(int signal)> handler);

}  // namespace platform
