/*
 * Turns scrubbed records into syslog lines. The first record opens the connection with options
 * taken from the environment and later ones reuse it; wants() turns debug records away before that
 * unless the environment asks for them.
 */
#include "common/Logging/SystemLogSink.h"

#include <syslog.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "common/Logging/LogLevels.h"

namespace KX::Log {
namespace {

int syslogPriority(int level) {
    switch (static_cast<SystemPriority>(level)) {
        case SystemPriority::Error: return LOG_ERR;
        case SystemPriority::Warning: return LOG_WARNING;
        case SystemPriority::Notice: return LOG_NOTICE;
        case SystemPriority::Info: return LOG_INFO;
        case SystemPriority::Debug: return LOG_DEBUG;
    }
    // Reached by a level outside SystemPriority, which a plain int can carry.
    return LOG_INFO;
}

bool environmentSays(const char* name) {
    const char* value = std::getenv(name);
    return value && std::strcmp(value, "1") == 0;
}

void openOnce() {
    static std::once_flag once;
    // Threads that race on the first record wait here until openlog() has run.
    std::call_once(once, [] {
        int options = LOG_PID | LOG_NDELAY;
        if (environmentSays("VELMORA_SYSLOG_STDERR")) options |= LOG_PERROR;
        openlog(nullptr, options, LOG_USER);
    });
}

}  // namespace

bool SystemLogSink::wants(int level) const {
    static const bool debugWanted = environmentSays("VELMORA_SYSLOG_DEBUG");
    return level != static_cast<int>(SystemPriority::Debug) || debugWanted;
}

void SystemLogSink::record(int level, const std::string& text) {
    openOnce();
    // The fixed format keeps percent signs in the text from being read as conversions.
    syslog(syslogPriority(level), "%s", text.c_str());
}

}  // namespace KX::Log
