#pragma once
// The logging front end of the client programs. Every record goes to the
// process-wide KXLoggerThrDaemon, which sends it to the sync service; the
// client keeps no log files of its own.
//
// Callable from any thread. The text is formatted on the calling thread;
// records made off the main thread reach the service in the order the main
// loop runs them, after records the main thread makes meanwhile. Records whose
// level is above the configured limit (KXConfiguredLogLevel()) are dropped.

#include <cstdarg>
#include <string>

#include "desktop/KorvexMacToolkit/KXLogger.h"

void KXLog(int level, const char* format, va_list arguments) __attribute__((format(printf, 2, 0)));
// TEXT is logged verbatim: percent signs in it are not interpreted.
void KXLogWithLevel(int level, const std::string& text);

void KXLogAlert(const char* format, ...) __attribute__((format(printf, 1, 2)));
void KXLogCritical(const char* format, ...) __attribute__((format(printf, 1, 2)));
void KXLogError(const char* format, ...) __attribute__((format(printf, 1, 2)));
void KXLogWarning(const char* format, ...) __attribute__((format(printf, 1, 2)));
void KXLogInfo(const char* format, ...) __attribute__((format(printf, 1, 2)));
void KXLogExtended(const char* format, ...) __attribute__((format(printf, 1, 2)));
