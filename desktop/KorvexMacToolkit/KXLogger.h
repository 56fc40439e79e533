#pragma once
// The logging interface that code handed a logger logs through, and the
// client's log levels (lower is more severe). The process-wide logger that
// sends records to the sync service implements it (KXLoggerThrDaemon).
//
// Formats are printf formats; every method may be called from any thread.

#include <cstdarg>

enum LogLevels : int {
    LogLevelAlert = 0,
    LogLevelCritical = 1,
    LogLevelError = 2,
    LogLevelWarning = 3,
    LogLevelInfo = 4,
    LogLevelExtended = 5,
};

// Defines the printf-style function NAME(format, ...) that hands LEVEL, the
// format and its arguments to SINK(level, format, va_list).
#define KX_DEFINE_LEVEL_LOG_FUNCTION(NAME, LEVEL, SINK) \
    void NAME(const char* format, ...) {                \
        va_list arguments;                              \
        va_start(arguments, format);                    \
        SINK(LEVEL, format, arguments);                 \
        va_end(arguments);                              \
    }

class KXLogger {
public:
    virtual ~KXLogger() = default;

    virtual void logWithLevelFormatArguments(int level, const char* format, va_list arguments)
        __attribute__((format(printf, 3, 0))) = 0;

    void logWithLevelFormat(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
    void alert(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void critical(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void error(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void warning(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void info(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void extended(const char* format, ...) __attribute__((format(printf, 2, 3)));
};
