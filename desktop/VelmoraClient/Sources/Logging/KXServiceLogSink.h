#pragma once
// The service sink of the logging front end (common/Logging/KXLog.h): the
// client programs keep no log files of their own, and their records go to
// the sync service through the service logger (KXLoggerThrDaemon).
//
// Each program that sends its records to the service installs the sink once,
// in its main() before its first record; nothing is installed by including a
// header or linking a library, so a program that does not call this (a tool,
// a test that does not ask for it) logs nowhere through the service. Records
// whose level is above the configured limit (KXConfiguredLogLevel()) are
// dropped by the sink.

namespace KXLogging {

// Installs the service sink; later calls do nothing. Any thread. Answers true.
bool installServiceSink();

}  // namespace KXLogging
