#pragma once
// The system log: records of the logging front end's system channel
// (common/Logging/Log.h), which its syslog sink writes and scrubs. Only the
// few places that cannot log through the service write here: the messenger,
// the service controller, the logger's own failures and start-up failures.
// Safe from any thread.
//
// Setting VELMORA_SYSLOG_STDERR=1 copies every line to standard error too.
// Debug lines are dropped before they are formatted unless
// VELMORA_SYSLOG_DEBUG=1 (common/Logging/SystemLogSink.h).

#include <string>

#include "common/Logging/LogLevels.h"

namespace platform {

using SystemLogPriority = KX::Log::SystemPriority;

void systemLog(SystemLogPriority priority, const std::string& text);
void systemLogf(SystemLogPriority priority, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace platform
