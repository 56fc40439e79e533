#include "platform/base/SystemLog.h"

#include <syslog.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace platform {
namespace {

int toSyslog(SystemLogPriority p) {
    switch (p) {
        case SystemLogPriority::Error: return LOG_ERR;
        case SystemLogPriority::Warning: return LOG_WARNING;
        case SystemLogPriority::Notice: return LOG_NOTICE;
        case SystemLogPriority::Info: return LOG_INFO;
        case SystemLogPriority::Debug: return LOG_DEBUG;
    }
    return LOG_INFO;
}

void openOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        const char* copy = std::getenv("VELMORA_SYSLOG_STDERR");
        int options = LOG_PID | LOG_NDELAY;
        if (copy && std::strcmp(copy, "1") == 0) options |= LOG_PERROR;
        openlog(nullptr, options, LOG_USER);
    });
}

// Debug lines are for a developer chasing a problem: they cost nothing (not
// even their formatting) unless VELMORA_SYSLOG_DEBUG=1.
bool debugWanted() {
    static const bool wanted = [] {
        const char* v = std::getenv("VELMORA_SYSLOG_DEBUG");
        return v && std::strcmp(v, "1") == 0;
    }();
    return wanted;
}

}  // namespace

void systemLog(SystemLogPriority priority, const std::string& text) {
    if (priority == SystemLogPriority::Debug && !debugWanted()) return;
    openOnce();
    syslog(toSyslog(priority), "%s", text.c_str());
}

void systemLogf(SystemLogPriority priority, const char* format, ...) {
    if (priority == SystemLogPriority::Debug && !debugWanted()) return;
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text;
    if (n > 0) {
        std::vector<char> buf(static_cast<size_t>(n) + 1);
        std::vsnprintf(buf.data(), buf.size(), format, args);
        text.assign(buf.data(), static_cast<size_t>(n));
    }
    va_end(args);
    systemLog(priority, text);
}

}  // namespace platform
