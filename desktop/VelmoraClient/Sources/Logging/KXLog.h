#pragma once
// The KXLog functions for code of the client programs, whose records go to
// the sync service: the client keeps no log files of its own. The functions
// are the logging front end's (common/Logging/KXLog.h); a library that must
// not link the service link includes that header instead.
//
// A program that includes this header links the service logger, and the
// logger installs itself as the front end's service sink before main() runs
// (KXLoggerThrDaemon::installServiceSink()), so that its records reach the
// service. Records whose level is above the configured limit
// (KXConfiguredLogLevel()) are dropped.

#include "common/Logging/KXLog.h"
#include "desktop/KorvexMacToolkit/KXLogger.h"

namespace KXLogging {

// Installs the service sink once per program, at static initialisation.
bool installServiceSink();
inline const bool kServiceSinkInstalled = installServiceSink();

}  // namespace KXLogging
