#include "desktop/HTTPClient/HTTPClient/KXHTTPClient.h"

#include <unistd.h>

#include <cstdio>

#include "common/ClientCommon/Util/RunLoop.h"
#include "platform/base/SystemLog.h"
#include "platform/base/TaskQueue.h"
#include "platform/net/HttpTransfer.h"

void KXHTTPClientInitGlobal() {
    const int result = platform::net::httpGlobalInit();
    platform::systemLogf(platform::SystemLogPriority::Notice, "KXHTTPClientInitGlobal: %d", result);
}

int KXHTTPClientEndGlobal(int exitStatus, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    const auto left = [deadline] {
        const auto now = std::chrono::steady_clock::now();
        return now < deadline ? std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now)
                              : std::chrono::milliseconds(0);
    };
    // The workers first: their last requests go through the pool.
    const bool ended = KX::RunLoopWorkers::waitUntilNone(left()) && platform::TaskQueue::waitUntilPoolIdle(left());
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
