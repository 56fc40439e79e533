#include "desktop/HTTPClient/HTTPClient/KXHTTPClient.h"

#include <unistd.h>

#include <cstdio>

#include "common/ClientCommon/Util/RunLoop.h"
#include "platform/base/SystemLog.h"
#include "platform/base/TaskQueue.h"
#include "platform/net/HttpTransfer.h"

namespace {

using Clock = std::chrono::steady_clock;

// Once abandoned, transfers end at once; this only covers the threads'
// own way out (a pause after a cancelled request, tear-downs).
constexpr std::chrono::milliseconds kJoinLimit{5000};

std::chrono::milliseconds until(Clock::time_point deadline) {
    const auto now = Clock::now();
    return now < deadline ? std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now)
                          : std::chrono::milliseconds(0);
}

// True once the engine's workers and the pool's tasks have all ended by
// DEADLINE, and what they left for the main thread (replies, reports, the
// releases of main-thread objects) has run there: a device let go there ends
// its worker, whose end is waited for in turn.
bool allEndedBy(Clock::time_point deadline) {
    for (;;) {
        if (!platform::TaskQueue::finishPoolWork(until(deadline))) return false;
        if (!KX::RunLoopWorkers::waitUntilNone(until(deadline))) return false;
        const auto ran = platform::TaskQueue::finishPoolWork(until(deadline));
        if (!ran) return false;
        if (!*ran) return true;
        if (Clock::now() >= deadline) return false;
    }
}

}  // namespace

void KXHTTPClientInitGlobal() {
    const int result = platform::net::httpGlobalInit();
    platform::systemLogf(platform::SystemLogPriority::Notice, "KXHTTPClientInitGlobal: %d", result);
}

void KXHTTPClientQuitting(std::chrono::milliseconds grace) { platform::net::abandonTransfersAfter(grace); }

int KXHTTPClientEndGlobal(int exitStatus, std::chrono::milliseconds grace) {
    // The loops kept for the whole process (ReplayGain's) end with the job at hand.
    KX::RunLoopWorkers::endKept();
    platform::net::abandonTransfersAfter(grace);
    const auto abandonAt = platform::net::transfersAbandonedAt().value_or(Clock::now());
    bool ended = allEndedBy(abandonAt);
    if (!ended) {
        platform::systemLogf(platform::SystemLogPriority::Notice,
                             "KXHTTPClientEndGlobal: %u engine threads or a transfer still running; abandoning "
                             "what is in flight",
                             KX::RunLoopWorkers::running());
        platform::net::abandonTransfers();
        ended = allEndedBy(Clock::now() + kJoinLimit);
    }
    if (!ended) {
        platform::systemLogf(platform::SystemLogPriority::Warning,
                             "KXHTTPClientEndGlobal: %u engine threads or a transfer still running; ending without "
                             "clean-up",
                             KX::RunLoopWorkers::running());
        std::fflush(nullptr);
        ::_exit(exitStatus);
    }
    platform::net::httpGlobalCleanup();
    platform::systemLog(platform::SystemLogPriority::Notice, "KXHTTPClientEndGlobal");
    return exitStatus;
}
