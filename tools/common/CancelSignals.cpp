#include "tools/common/CancelSignals.h"

#include <unistd.h>

#include "desktop/HTTPClient/HTTPClient/KXHTTPClient.h"

namespace tools {

namespace {

// Written by the handler on whichever thread takes the signal and read by the
// others: a lock-free atomic, which a handler may store to.
std::atomic<int> cancelled{0};
static_assert(std::atomic<int>::is_always_lock_free);

void onCancel(int) {
    if (cancelled.exchange(1) != 0) return;
    static constexpr char kSaid[] = "cancelling...\n";
    (void)!::write(STDOUT_FILENO, kSaid, sizeof kSaid - 1);
    KXHTTPClientQuitting();
}

}  // namespace

void installCancelSignals() {
    struct sigaction action {};
    action.sa_handler = onCancel;
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

bool cancelRequested() { return cancelled.load() != 0; }

KX::CancellationResult pollCancel() { return cancelled.load() != 0 ? KX::CANCEL : KX::CONTINUE; }

const std::atomic<int>* cancelFlag() { return &cancelled; }

}  // namespace tools
