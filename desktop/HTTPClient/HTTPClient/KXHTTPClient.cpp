#include "desktop/HTTPClient/HTTPClient/KXHTTPClient.h"

#include "platform/base/SystemLog.h"
#include "platform/net/HttpTransfer.h"

void KXHTTPClientInitGlobal() {
    const int result = platform::net::httpGlobalInit();
    platform::systemLogf(platform::SystemLogPriority::Notice, "KXHTTPClientInitGlobal: %d", result);
}

void KXHTTPClientCleanupGlobal() {
    platform::net::httpGlobalCleanup();
    platform::systemLog(platform::SystemLogPriority::Notice, "KXHTTPClientCleanupGlobal");
}
