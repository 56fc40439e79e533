#include "tools/common/CancelSignals.h"

#include <unistd.h>

#include "desktop/HTTPClient/HTTPClient/KXHTTPClient.h"

namespace tools {

namespace {

volatile std::sig_atomic_t cancelled = 0;

void onCancel(int) {
    if (cancelled) return;
    cancelled = 1;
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

bool cancelRequested() { return cancelled != 0; }

KX::CancellationResult pollCancel() { return cancelled ? KX::CANCEL : KX::CONTINUE; }

const volatile std::sig_atomic_t* cancelFlag() { return &cancelled; }

}  // namespace tools
