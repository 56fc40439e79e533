#pragma once
// The KXLog functions: records of the service channel of the logging front
// end (Log.h), which go to the sync service's log once the service logger is
// installed. Callable from any thread; the text is formatted on the calling
// thread, and scrubbed by the sink.

#include <cstdarg>
#include <string>

#include "common/Logging/LogLevels.h"

void KXLog(int level, const char* format, va_list arguments) __attribute__((format(printf, 2, 0)));
// TEXT is logged verbatim: percent signs in it are not interpreted.
void KXLogWithLevel(int level, const std::string& text);

void KXLogAlert(const char* format, ...) __attribute__((format(printf, 1, 2)));
void KXLogCritical(const char* format, ...) __attribute__((format(printf, 1, 2)));
void KXLogError(const char* format, ...) __attribute__((format(printf, 1, 2)));
void KXLogWarning(const char* format, ...) __attribute__((format(printf, 1, 2)));
void KXLogInfo(const char* format, ...) __attribute__((format(printf, 1, 2)));
void KXLogExtended(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Defines the printf-style function NAME(format, ...) that hands LEVEL, the
// format and its arguments to SINK(level, format, va_list).
#define KX_DEFINE_LEVEL_LOG_FUNCTION(NAME, LEVEL, SINK) \
    void NAME(const char* format, ...) {                \
        va_list arguments;                              \
        va_start(arguments, format);                    \
        SINK(LEVEL, format, arguments);                 \
        va_end(arguments);                              \
    }
